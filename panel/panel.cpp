// The panel's web server: the checks every request passes (Host, token), the page's files,
// the state as JSON and as a stream of server-sent events, and the changes as POST requests.
#include "panel/panel.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include <httplib.h>

#include <nlohmann/json.hpp>

#include "panel/actions.h"
#include "panel/assets.h"
#include "panel/snapshot.h"

namespace hrx::panel {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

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

}  // namespace

class Panel::Impl {
public:
    explicit Impl(PanelOptions options) : options_(std::move(options)) {
        if (options_.token.empty()) options_.token = randomToken();
        if (!options_.withBoards)
            options_.withBoards = [](const std::function<void()>& work) { work(); };
    }
    ~Impl() { stop(); }

    std::string start() {
        if (thread_.joinable()) return "the panel is already serving";
        configure();
        if (options_.port == 0) {
            port_ = server_.bind_to_any_port(options_.address);
            if (port_ < 0) return "cannot listen on " + options_.address;
        } else {
            if (!server_.bind_to_port(options_.address, options_.port))
                return "cannot listen on " + hostPart(options_.address) + ":" +
                       std::to_string(options_.port);
            port_ = options_.port;
        }
        allowHosts();
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        poller_ = std::thread([this] { pollLoop(); });
        return "";
    }

    void stop() {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopping_) return;
            stopping_ = true;
        }
        changed_.notify_all();
        wake_.notify_all();
        if (thread_.joinable()) {
            server_.stop();
            thread_.join();
        }
        if (poller_.joinable()) poller_.join();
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
            hosts_.insert(lower(hostPart(options_.address)) + port);
        }
    }

    bool allowed(const httplib::Request& request) const {
        if (request.get_header_value_count("Host") != 1) return false;
        if (!hosts_.count(lower(request.get_header_value("Host")))) return false;
        // A request from a page names that page's origin; it must be this panel's.
        if (request.has_header("Origin")) {
            const std::string origin = lower(request.get_header_value("Origin"));
            if (origin.rfind("http://", 0) != 0 || !hosts_.count(origin.substr(7))) return false;
        }
        const std::string token = request.method == "POST"
                                      ? request.get_header_value("X-Panel-Token")
                                      : request.get_param_value("token");
        return sameSecret(token, options_.token);
    }

    std::string state() {
        std::string text;
        options_.withBoards([&] { text = stateText(options_.clientOf, options_.clients); });
        return text;
    }

    static void refuse(httplib::Response& response) {
        response.status = 403;
        response.set_content("forbidden\n", "text/plain; charset=utf-8");
    }

    void configure() {
        server_.new_task_queue = [this] {
            return new httplib::ThreadPool(static_cast<std::size_t>(options_.maxListeners) + 4);
        };
        server_.set_payload_max_length(16 * 1024);
        server_.set_keep_alive_max_count(100);
        server_.set_default_headers({
            {"Cache-Control", "no-store"},
            {"Referrer-Policy", "no-referrer"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy",
             "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
             "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        });
        server_.set_pre_routing_handler(
            [this](const httplib::Request& request, httplib::Response& response) {
                if (allowed(request)) return httplib::Server::HandlerResponse::Unhandled;
                refuse(response);
                return httplib::Server::HandlerResponse::Handled;
            });

        server_.Get(R"(/(|index\.html|panel\.css|panel\.js))",
                    [this](const httplib::Request& request, httplib::Response& response) {
                        serveAsset(request.path, response);
                    });
        server_.Get("/state", [this](const httplib::Request&, httplib::Response& response) {
            response.set_content(state(), "application/json");
        });
        server_.Get("/events", [this](const httplib::Request&, httplib::Response& response) {
            events(response);
        });
        server_.Post(R"(/api/([a-z-]+))",
                     [this](const httplib::Request& request, httplib::Response& response) {
                         post(request, response);
                     });
    }

    void serveAsset(const std::string& path, httplib::Response& response) {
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
        response.set_content(content, asset->type);
    }

    void post(const httplib::Request& request, httplib::Response& response) {
        const std::string type = request.get_header_value("Content-Type");
        nlohmann::json body;
        ActionResult result{400, "expected a JSON body (application/json)"};
        if (type.rfind("application/json", 0) == 0) {
            body = nlohmann::json::parse(request.body, nullptr, false);
            if (!body.is_discarded())
                options_.withBoards([&] { result = act(request.matches[1], body); });
        }
        response.status = result.status;
        response.set_content(
            nlohmann::json{{"ok", result.status == 200}, {"message", result.message}}.dump(),
            "application/json");
        // Show the change at once rather than at the next poll.
        wake_.notify_all();
    }

    // One page's event stream: the state at once, then each time it changes, and an "alive"
    // event every few seconds, so that a page that went away is noticed and a page notices a
    // service that no longer answers.
    void events(httplib::Response& response) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (stopping_ || listeners_ >= options_.maxListeners) {
                response.status = 503;
                response.set_content("too many pages listen\n", "text/plain");
                return;
            }
            ++listeners_;
        }
        wake_.notify_all();
        auto sent = std::make_shared<uint64_t>(0);
        response.set_header("X-Accel-Buffering", "no");
        response.set_chunked_content_provider(
            "text/event-stream",
            [this, sent](std::size_t, httplib::DataSink& sink) {
                std::string message;
                {
                    std::unique_lock<std::mutex> lock(mutex_);
                    if (*sent == 0 && version_ == 0) {
                        lock.unlock();
                        publish(state());
                        lock.lock();
                    }
                    const bool news = changed_.wait_for(lock, std::chrono::seconds(5), [&] {
                        return stopping_ || version_ != *sent;
                    });
                    if (stopping_) return false;
                    if (news) {
                        *sent = version_;
                        message = "event: state\ndata: " + latest_ + "\n\n";
                    } else {
                        // Also tells the page that the service still answers.
                        message = "event: alive\ndata: {}\n\n";
                    }
                }
                return sink.write(message.data(), message.size());
            },
            [this](bool) {
                {
                    std::lock_guard<std::mutex> guard(mutex_);
                    --listeners_;
                }
            });
    }

    // Keeps the latest state while any page listens; a changed state gets a new version.
    void publish(std::string state) {
        std::lock_guard<std::mutex> guard(mutex_);
        if (state == latest_ && version_ != 0) return;
        latest_ = std::move(state);
        ++version_;
        changed_.notify_all();
    }

    void pollLoop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            if (listeners_ == 0) {
                // Nobody listens: nothing to compare, and the next page starts afresh.
                version_ = 0;
                latest_.clear();
                wake_.wait(lock, [&] { return stopping_ || listeners_ > 0; });
                continue;
            }
            lock.unlock();
            publish(state());
            lock.lock();
            wake_.wait_for(lock, std::chrono::milliseconds(options_.pollMs));
        }
    }

    PanelOptions options_;
    httplib::Server server_;
    std::set<std::string> hosts_;
    int port_ = -1;
    std::thread thread_;
    std::thread poller_;

    std::mutex mutex_;
    std::condition_variable changed_;  // a new version of the state, or stopping
    std::condition_variable wake_;     // poll now: a page came, a change was made, stopping
    bool stopping_ = false;
    int listeners_ = 0;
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
