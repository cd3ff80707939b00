// The panel's web server: the checks every request passes (Host, token), the page's files,
// the state as JSON and as a stream of server-sent events, and the changes as POST requests,
// all on one thread of its own (panel/http.h).
#include "panel/panel.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "panel/actions.h"
#include "panel/assets.h"
#include "panel/http.h"
#include "panel/snapshot.h"

namespace hrx::panel {

namespace {

// Serves the page and pushes the boards' state to it. start installs the routes, binds, derives
// the accepted host names from the bound port and only then starts two threads, one serving and
// one polling. The poller publishes a new version when the text of the state differs, and the
// event streams, each holding a server worker, wait for that version. One mutex guards the stop
// flag, the listener count, the version and the latest text. stop raises the flag before it joins
// the threads, so that the waiting ones wake and end.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Four 32-bit draws, each padded to eight hex digits, give 32 characters; part has room for eight
// and the terminator.
std::string randomToken() {
    std::random_device device;  // the kernel's random source
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", static_cast<unsigned>(device()));
        token += part;
    }
    return token;
}

// Compares in a time that depends only on the length.
bool sameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool isWildcard(const std::string& address) {
    return address == "0.0.0.0" || address == "::";
}

// How the address appears in a URL and a Host header: IPv6 in brackets.
std::string hostPart(const std::string& address) {
    return address.find(':') != std::string::npos ? "[" + address + "]" : address;
}

// A page that hears nothing new for this long is told that the service is alive, so that one
// that went away is noticed.
constexpr auto kIdleComment = std::chrono::seconds(5);

bool isActionName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(),
                                        [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; });
}

}  // namespace

class Panel::Impl {
public:
    explicit Impl(PanelOptions options) : options_(std::move(options)), pollTimer_(io_) {
        if (options_.token.empty()) options_.token = randomToken();
        if (!options_.withBoards)
            options_.withBoards = [](const std::function<void()>& work) { work(); };
    }
    ~Impl() { stop(); }

    std::string start() {
        if (thread_.joinable()) return "the panel is already serving";
        server_ = std::make_unique<HttpServer>(
            io_,
            [this](const HttpRequest& request, HttpResponse& response, HttpServer::StreamId id) {
                handle(request, response, id);
            },
            [this](HttpServer::StreamId id) { listenerGone(id); }, HttpServer::Limits{});
        server_->setDefaultHeaders({
            {"Cache-Control", "no-store"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
             "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        });
        if (!server_->listen(options_.address, options_.port).empty()) {
            server_.reset();
            if (options_.port == 0) return "cannot listen on " + options_.address;
            return "cannot listen on " + hostPart(options_.address) + ":" +
                   std::to_string(options_.port);
        }
        port_ = server_->port();
        allowHosts();
        server_->start();
        thread_ = std::thread([this] { io_.run(); });
        return "";
    }

    void stop() {
        if (!thread_.joinable()) return;
        asio::post(io_, [this] {
            stopping_ = true;
            pollTimer_.cancel();
            server_->close();
            io_.stop();
        });
        thread_.join();
    }

    std::string address() const {
        const std::string host = isWildcard(options_.address) ? "127.0.0.1" : options_.address;
        return "http://" + hostPart(host) + ":" + std::to_string(port_) + "/";
    }
    std::string url() const { return address() + "?token=" + options_.token; }
    std::string listening() const {
        return hostPart(options_.address) + ":" + std::to_string(port_);
    }
    bool everyAddress() const { return isWildcard(options_.address); }
    int port() const { return port_; }
    const std::string& token() const { return options_.token; }

private:
    // The Host header names this server as the browser reached it: the address it listens on
    // or a loopback name. A page of another site whose name was made to point here (DNS
    // rebinding) sends its own name and is refused.
    void allowHosts() {
        const std::string port = ":" + std::to_string(port_);
        for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) hosts_.insert(name + port);
        if (isWildcard(options_.address)) {
            char name[256] = "";
            if (gethostname(name, sizeof name - 1) == 0 && name[0])
                hosts_.insert(lower(name) + port);
        } else {
            // Stored in lower case because allowed() lowers the header before it looks it up.
            hosts_.insert(lower(hostPart(options_.address)) + port);
        }
    }

    bool allowed(const HttpRequest& request) const {
        if (request.headerCount("host") != 1) return false;
        if (!hosts_.count(lower(request.header("host")))) return false;
        // A request from a page names that page's origin; it must be this panel's.
        if (request.headerCount("origin") != 0) {
            const std::string origin = lower(request.header("origin"));
            if (origin.rfind("http://", 0) != 0 || !hosts_.count(origin.substr(7))) return false;
        }
        const std::string token =
            request.method == "POST" ? request.header("x-panel-token") : request.param("token");
        return sameSecret(token, options_.token);
    }

    std::string state() {
        std::string text;
        options_.withBoards([&] { text = stateText(options_.clientOf, options_.clients); });
        return text;
    }

    static void refuse(HttpResponse& response) {
        response.status = 403;
        response.contentType = "text/plain; charset=utf-8";
        response.body = "forbidden\n";
    }

    // Every request passes the checks first, whatever it asks for.
    void handle(const HttpRequest& request, HttpResponse& response, HttpServer::StreamId id) {
        if (!allowed(request)) return refuse(response);
        const std::string& path = request.path;
        const bool get = request.method == "GET" || request.method == "HEAD";
        if (get &&
            (path == "/" || path == "/index.html" || path == "/panel.css" || path == "/panel.js")) {
            serveAsset(path, response);
        } else if (get && path == "/state") {
            response.contentType = "application/json";
            response.body = state();
        } else if (get && path == "/events") {
            events(response, id);
        } else if (request.method == "POST" && path.rfind("/api/", 0) == 0 &&
                   isActionName(path.substr(5))) {
            post(path.substr(5), request, response);
        } else if (!get && request.method != "POST") {
            response.status = 405;
            response.headers.emplace_back("Allow", "GET, HEAD, POST");
        } else {
            response.status = 404;
        }
    }

    void serveAsset(const std::string& path, HttpResponse& response) {
        const Asset* asset = findAsset(path.c_str());
        if (!asset) {
            response.status = 404;
            return;
        }
        std::string content(reinterpret_cast<const char*>(asset->data), asset->size);
        // The page names its script and style with the token, which every request carries.
        if (path == "/" || path == "/index.html") {
            for (std::size_t at; (at = content.find("@TOKEN@")) != std::string::npos;)
                content.replace(at, 7, options_.token);
        }
        response.contentType = asset->type;
        response.body = std::move(content);
    }

    void post(const std::string& action, const HttpRequest& request, HttpResponse& response) {
        const std::string type = request.header("content-type");
        nlohmann::json body;
        ActionResult result{400, "expected a JSON body (application/json)"};
        if (type.rfind("application/json", 0) == 0) {
            body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_discarded()) options_.withBoards([&] { result = act(action, body); });
        }
        response.status = result.status;
        response.contentType = "application/json";
        response.body =
            nlohmann::json{{"ok", result.status == 200}, {"message", result.message}}.dump(
                -1, ' ', false, nlohmann::json::error_handler_t::replace);
        // Show the change at once rather than at the next poll.
        asio::post(io_, [this] { poll(); });
    }

    // One page's event stream: the state at once, then each time it changes, and an "alive"
    // event after a few seconds without news, so that a page that went away is noticed and a
    // page notices a service that no longer answers.
    void events(HttpResponse& response, HttpServer::StreamId id) {
        if (stopping_ || static_cast<int>(listeners_.size()) >= options_.maxListeners) {
            response.status = 503;
            response.contentType = "text/plain";
            response.body = "too many pages listen\n";
            return;
        }
        response.stream = true;
        response.contentType = "text/event-stream";
        response.headers.emplace_back("X-Accel-Buffering", "no");
        listeners_[id] = Listener{};
        // Once the stream's head has gone out.
        asio::post(io_, [this] { poll(); });
    }

    void listenerGone(HttpServer::StreamId id) {
        listeners_.erase(id);
        if (!listeners_.empty()) return;
        // Nobody listens: nothing to compare, and the next page starts afresh.
        pollTimer_.cancel();
        version_ = 0;
        latest_.clear();
    }

    // While any page listens: compares the state, sends what changed (or "alive" to a page
    // that heard nothing for a while), and looks again after pollMs.
    void poll() {
        if (stopping_ || listeners_.empty()) return;
        std::string now = state();
        if (version_ == 0 || now != latest_) {
            latest_ = std::move(now);
            ++version_;
        }
        const auto time = std::chrono::steady_clock::now();
        // A page whose stream closes meanwhile leaves the map.
        std::vector<std::pair<HttpServer::StreamId, std::string>> messages;
        for (auto& [id, listener] : listeners_) {
            if (listener.sent != version_) {
                listener.sent = version_;
                listener.lastSent = time;
                messages.emplace_back(id, "event: state\ndata: " + latest_ + "\n\n");
            } else if (time - listener.lastSent >= kIdleComment) {
                listener.lastSent = time;
                // Also tells the page that the service still answers.
                messages.emplace_back(id, "event: alive\ndata: {}\n\n");
            }
        }
        for (const auto& [id, message] : messages) server_->sendToStream(id, message);
        if (listeners_.empty()) return;
        pollTimer_.expires_after(std::chrono::milliseconds(options_.pollMs));
        pollTimer_.async_wait([this](const asio::error_code& ec) {
            if (!ec) poll();
        });
    }

    struct Listener {
        uint64_t sent = 0;  // the version it has
        std::chrono::steady_clock::time_point lastSent;
    };

    PanelOptions options_;
    asio::io_context io_;
    std::unique_ptr<HttpServer> server_;
    std::set<std::string> hosts_;
    int port_ = -1;
    std::thread thread_;
    // On the panel's thread.
    asio::steady_timer pollTimer_;
    bool stopping_ = false;
    std::map<HttpServer::StreamId, Listener> listeners_;
    // 0 means nothing published since the last idle spell; the first state gets 1.
    uint64_t version_ = 0;
    std::string latest_;
};

Panel::Panel(PanelOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {}
Panel::~Panel() = default;
std::string Panel::start() {
    return impl_->start();
}
void Panel::stop() {
    impl_->stop();
}
std::string Panel::url() const {
    return impl_->url();
}
std::string Panel::address() const {
    return impl_->address();
}
std::string Panel::listening() const {
    return impl_->listening();
}
bool Panel::everyAddress() const {
    return impl_->everyAddress();
}
int Panel::port() const {
    return impl_->port();
}
const std::string& Panel::token() const {
    return impl_->token();
}

}  // namespace hrx::panel
