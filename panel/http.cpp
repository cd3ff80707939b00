// The panel's HTTP/1.1 server: connections read, parsed, answered and closed on one loop.
#include "panel/http.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace hrx::panel {

namespace {

constexpr std::size_t kReadBytes = 4096;
// How long the server waits before it takes connections again after it could not.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char above 127 can be.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t");
    if (begin == std::string::npos) return "";
    return s.substr(begin, s.find_last_not_of(" \t") - begin + 1);
}

// Control characters and spaces are ruled out before strchr runs, which matters for NUL: strchr
// would find it as the terminator of the separator list.
bool isToken(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 32 || c >= 127 || std::strchr("()<>@,;:\\\"/[]?={}", c)) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An escape counts only with two hex digits after it: "%2F" gives 2 * 16 + 15 = 47, a slash, while
// "%4" or "%zz" is copied through unchanged. A plus sign becomes a space.
std::string percentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '+') {
            out += ' ';
        } else if (s[i] == '%' && i + 2 < s.size() && hexDigit(s[i + 1]) >= 0 &&
                   hexDigit(s[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(s[i + 1]) * 16 + hexDigit(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            return "Unknown";
    }
}

// The head of a request: its line and headers. False for anything malformed.
bool parseHead(const std::string& head, HttpRequest* request, bool* http10) {
    // The caller passes the head without its closing blank line, so a request with no headers has
    // no line break here: `at` is npos, the whole head is the request line and the loop below is
    // skipped.
    std::size_t at = head.find("\r\n");
    const std::string line = head.substr(0, at);
    const auto first = line.find(' ');
    const auto second = first == std::string::npos ? first : line.find(' ', first + 1);
    // Exactly two spaces are accepted, so a missing version or a space inside the target is
    // refused.
    if (second == std::string::npos || line.find(' ', second + 1) != std::string::npos)
        return false;
    request->method = line.substr(0, first);
    const std::string target = line.substr(first + 1, second - first - 1);
    const std::string version = line.substr(second + 1);
    if (!isToken(request->method) || target.empty() || target[0] != '/') return false;
    if (version != "HTTP/1.1" && version != "HTTP/1.0") return false;
    *http10 = version == "HTTP/1.0";
    const auto question = target.find('?');
    request->path = target.substr(0, question);
    request->query = question == std::string::npos ? "" : target.substr(question + 1);
    // `at` stands on the line break before the next field; the last field has none after it, which
    // makes `at` npos and ends the loop.
    while (at != std::string::npos && at + 2 < head.size()) {
        const std::size_t start = at + 2;
        at = head.find("\r\n", start);
        const std::string field = head.substr(start, at == std::string::npos ? at : at - start);
        // A folded line continues the one before: not taken.
        if (field.empty() || field[0] == ' ' || field[0] == '\t') return false;
        const auto colon = field.find(':');
        if (colon == std::string::npos || !isToken(field.substr(0, colon))) return false;
        // Names are stored in lower case because header() and headerCount() compare exactly.
        request->headers.emplace_back(lower(field.substr(0, colon)), trim(field.substr(colon + 1)));
    }
    return true;
}

}  // namespace

// Tells a repeated or empty header from an absent one, which header() can't: it returns the first
// match, or an empty string.
std::size_t HttpRequest::headerCount(const std::string& lowerName) const {
    return static_cast<std::size_t>(std::count_if(
        headers.begin(), headers.end(), [&](const auto& h) { return h.first == lowerName; }));
}

std::string HttpRequest::header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers)
        if (name == lowerName) return value;
    return "";
}

// Walks the pairs between ampersands, decoding name and value only after the split, so an escaped
// "&" or "=" stays part of its text. With "a=1&b&a=2", "a" gives "1", the first match, and "b"
// gives an empty string, the same as a name that is absent.
std::string HttpRequest::param(const std::string& name) const {
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const auto equals = pair.find('=');
        if (percentDecoded(pair.substr(0, equals)) == name)
            return equals == std::string::npos ? "" : percentDecoded(pair.substr(equals + 1));
        start = end + 1;
    }
    return "";
}

// ---- One connection ----------------------------------------------------------------------

class HttpServer::Connection : public std::enable_shared_from_this<Connection> {
public:
    Connection(HttpServer& server, asio::ip::tcp::socket socket, StreamId id)
        : server_(server), socket_(std::move(socket)), deadline_(server.io_), id_(id) {}

    StreamId id() const { return id_; }
    // Still true after close(), which leaves the state alone; remove() relies on that to know
    // whether a stream has ended.
    bool streaming() const { return state_ == State::kStreaming; }
    // Waiting for (the rest of) a request, with nothing to send: may be closed for room.
    bool waiting() const { return state_ == State::kReading && out_.empty() && !closed_; }

    // Kept out of the constructor because both calls use shared_from_this(), which needs a
    // shared_ptr to own the object already.
    void start() {
        armDeadline(server_.limits_.requestTime);
        read();
    }

    // Safe to call repeatedly. remove() drops the list's reference, so the caller must hold one of
    // its own, as the handlers do with `self`, or the object could be destroyed while still
    // running.
    void close() {
        if (closed_) return;
        closed_ = true;
        asio::error_code ec;
        deadline_.cancel();
        socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ec);
        socket_.close(ec);
        server_.remove(this);
    }

    // Sends one chunk of the chunked body: "hello" goes out as "5", a line break, "hello", a line
    // break. The data must not be empty, since a chunk of size zero marks the end of the body.
    bool send(const std::string& data) {
        if (closed_ || state_ != State::kStreaming) return false;
        // Room for the 16 hex digits of a 64-bit size, the line break and the terminator: 19
        // bytes.
        char size[20];
        std::snprintf(size, sizeof size, "%zx\r\n", data.size());
        queue(size + data + "\r\n");
        // The data just queued is counted too, so a single event larger than the limit also closes
        // the stream.
        if (backlog() > server_.limits_.streamBacklog) {
            close();  // a page that does not read its events
            return false;
        }
        return true;
    }

private:
    // A connection alternates between kReading and kAnswering, one request at a time. kStreaming
    // is entered from kReading and left only by closing.
    enum class State { kReading, kAnswering, kStreaming };

    // Setting a new expiry cancels the wait already pending, whose handler then gets an error and
    // does nothing, so one timer serves the request and answer limits in turn.
    void armDeadline(std::chrono::milliseconds after) {
        deadline_.expires_after(after);
        deadline_.async_wait([self = shared_from_this()](const asio::error_code& ec) {
            if (!ec) self->close();
        });
    }

    void read() {
        // One read at a time, since all reads share chunk_.
        if (reading_ || closed_) return;
        reading_ = true;
        socket_.async_read_some(
            asio::buffer(chunk_),
            [self = shared_from_this()](const asio::error_code& ec, std::size_t n) {
                self->reading_ = false;
                if (self->closed_) return;
                if (ec) return self->close();
                // What a stream's page sends is not looked at; only its end is.
                if (self->state_ == State::kStreaming) return self->read();
                self->in_.append(self->chunk_.data(), n);
                self->takeRequest();
            });
    }

    // Parses and answers the next request once it is whole; reads on until it is.
    void takeRequest() {
        // Called both when bytes arrive and when an answer has gone out.
        if (state_ != State::kReading || closed_) return;
        const Limits& limits = server_.limits_;
        const auto end = in_.find("\r\n\r\n");
        if (end == std::string::npos) {
            // Without this check a head that never ends would grow in_ without bound.
            if (in_.size() > limits.headBytes) return fail(431);
            return read();
        }
        if (end + 4 > limits.headBytes) return fail(431);
        HttpRequest request;
        bool http10 = false;
        if (!parseHead(in_.substr(0, end), &request, &http10)) return fail(400);
        // Bodies are taken by Content-Length alone, so any transfer coding is refused.
        if (request.headerCount("transfer-encoding") != 0) return fail(411);
        std::size_t length = 0;
        // header() would silently pick the first of several lengths, leaving the end of the body
        // in doubt.
        if (request.headerCount("content-length") > 1) return fail(400);
        const std::string declared = request.header("content-length");
        if (!declared.empty()) {
            // At most nine digits, so the value is below 1,000,000,000 and std::stoul can't
            // overflow even where unsigned long has 32 bits. "12a" gets 400, ten digits get 413.
            if (declared.size() > 9 ||
                declared.find_first_not_of("0123456789") != std::string::npos)
                return fail(declared.size() > 9 ? 413 : 400);
            length = std::stoul(declared);
            if (length > limits.bodyBytes) return fail(413);
        }
        // The body is not whole yet: in_ is left untouched and the head is parsed again after the
        // next read.
        if (in_.size() < end + 4 + length) return read();
        request.body = in_.substr(end + 4, length);
        // Bytes past this request stay in in_ as the start of the next one.
        in_.erase(0, end + 4 + length);
        const std::string connection = lower(request.header("connection"));
        // The increment comes first so that it runs for every request, whatever the other
        // conditions give. HTTP/1.1 stays open unless the client asks to close; HTTP/1.0 closes
        // unless it asks for keep-alive.
        closeAfter_ = ++served_ >= limits.requestsPerConnection ||
                      connection.find("close") != std::string::npos ||
                      (http10 && connection.find("keep-alive") == std::string::npos);
        HttpResponse response;
        try {
            // The handler runs while the state is still kReading, so send() for this id returns
            // false until answer() has switched the connection to streaming.
            server_.handler_(request, response, id_);
        } catch (const std::exception&) {
            // Drops whatever the handler had filled in before it threw.
            response = HttpResponse();
            response.status = 500;
        }
        answer(request.method == "HEAD", response);
    }

    // Closes after the answer because the refused bytes remain in in_, with no known place where a
    // next request would begin.
    void fail(int status) {
        HttpResponse response;
        response.status = status;
        response.contentType = "text/plain; charset=utf-8";
        response.body = std::string(reason(status)) + "\n";
        closeAfter_ = true;
        answer(false, response);
    }

    // A streamed response sends only its head here, and its body member is ignored; the content
    // follows through send(). A HEAD request takes the ordinary path even for a stream, and gets
    // the Content-Length without the body.
    void answer(bool head, const HttpResponse& response) {
        std::string text =
            "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) + "\r\n";
        for (const auto& [name, value] : server_.defaultHeaders_)
            text += name + ": " + value + "\r\n";
        for (const auto& [name, value] : response.headers) text += name + ": " + value + "\r\n";
        if (!response.contentType.empty()) text += "Content-Type: " + response.contentType + "\r\n";
        if (response.stream && !head) {
            text += "Transfer-Encoding: chunked\r\n\r\n";
            state_ = State::kStreaming;
            // A stream may stay open indefinitely, so no deadline applies to it.
            deadline_.cancel();
            queue(text);
            read();  // to hear the page go
            return;
        }
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
        if (closeAfter_) text += "Connection: close\r\n";
        text += "\r\n";
        if (!head) text += response.body;
        state_ = State::kAnswering;
        armDeadline(server_.limits_.answerTime);
        queue(text);
    }

    std::size_t backlog() const { return out_.size() + next_.size(); }

    // The running write reads directly from out_, which therefore must not change or reallocate;
    // later data waits in next_ until the write handler swaps the two.
    void queue(const std::string& data) {
        if (writing_) {
            next_ += data;
            return;
        }
        out_ += data;
        write();
    }

    void write() {
        writing_ = true;
        asio::async_write(socket_, asio::buffer(out_),
                          [self = shared_from_this()](const asio::error_code& ec, std::size_t) {
                              self->writing_ = false;
                              if (self->closed_) return;
                              if (ec) return self->close();
                              self->out_.swap(self->next_);
                              self->next_.clear();
                              if (!self->out_.empty()) return self->write();
                              self->written();
                          });
    }

    // Everything queued has gone out.
    void written() {
        // A stream stays open once its queue is empty.
        if (state_ != State::kAnswering) return;
        if (closeAfter_) return close();
        state_ = State::kReading;
        armDeadline(server_.limits_.requestTime);
        // Looks at in_ before reading, since the next request may have arrived whole with the
        // previous one.
        takeRequest();
    }

    // Handlers can still run after the server has closed its connections; they see closed_ set and
    // return before using this reference.
    HttpServer& server_;
    asio::ip::tcp::socket socket_;
    asio::steady_timer deadline_;
    StreamId id_;
    State state_ = State::kReading;
    std::array<char, kReadBytes> chunk_{};
    std::string in_;
    std::string out_;   // being written
    std::string next_;  // queued behind it
    bool reading_ = false;
    bool writing_ = false;
    bool closeAfter_ = false;
    bool closed_ = false;
    int served_ = 0;
};

// ---- The server --------------------------------------------------------------------------

HttpServer::HttpServer(asio::io_context& io, Handler handler,
                       std::function<void(StreamId)> streamClosed, Limits limits)
    : io_(io),
      acceptor_(io),
      acceptPause_(io),
      handler_(std::move(handler)),
      streamClosed_(std::move(streamClosed)),
      limits_(limits) {}

HttpServer::~HttpServer() {
    close();
}

// Takes a literal address, not a host name. Returns an empty string on success; each step runs
// only if the one before it succeeded.
std::string HttpServer::listen(const std::string& address, int port) {
    asio::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) return "not an address: " + address;
    const asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor_.bind(endpoint, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        acceptor_.close(ec);
        return ec.message();
    }
    // Read back from the socket, because port 0 lets the system choose one.
    port_ = acceptor_.local_endpoint(ec).port();
    return "";
}

void HttpServer::start() {
    accept();
}

// Keeps one accept pending and renews it after each connection. After an error it pauses first, as
// a lasting one, such as running out of descriptors, would otherwise spin the loop.
void HttpServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, asio::ip::tcp::socket socket) {
        if (closed_) return;
        if (ec) {
            acceptPause_.expires_after(kAcceptPause);
            acceptPause_.async_wait([this](const asio::error_code& e) {
                if (!e && !closed_) accept();
            });
            return;
        }
        makeRoom();
        // If every connection is answering or streaming, no room was made: the new socket is
        // closed unanswered as it goes out of scope.
        if (connections_.size() < limits_.connections) {
            auto c = std::make_shared<Connection>(*this, std::move(socket), nextId_++);
            connections_.push_back(c);
            c->start();
        }
        accept();
    });
}

// At the limit the oldest connection still waiting for its request goes.
void HttpServer::makeRoom() {
    if (connections_.size() < limits_.connections) return;
    for (auto& c : connections_) {
        if (c->waiting()) {
            // close() erases the list entry that `c` refers to, so a separate reference keeps the
            // connection alive, and the loop must not go on afterwards.
            std::shared_ptr<Connection> keep = c;
            keep->close();
            return;
        }
    }
}

void HttpServer::remove(Connection* c) {
    for (auto it = connections_.begin(); it != connections_.end(); ++it) {
        if (it->get() != c) continue;
        // Both values are read before the erase, which may release the last reference. The
        // callback comes after it, so sending to this id from there finds nothing, and it is
        // skipped while the whole server closes.
        const bool stream = c->streaming();
        const StreamId id = c->id();
        connections_.erase(it);
        if (stream && streamClosed_ && !closed_) streamClosed_(id);
        return;
    }
}

void HttpServer::close() {
    if (closed_) return;
    closed_ = true;
    asio::error_code ec;
    acceptor_.close(ec);
    acceptPause_.cancel();
    // Each closes itself out of the list.
    const std::list<std::shared_ptr<Connection>> all = connections_;
    // Goes over a copy, because each close() erases from connections_.
    for (const auto& c : all) c->close();
}

// False when the id is unknown, the connection is not streaming, or this data pushed it over its
// backlog and closed it.
bool HttpServer::sendToStream(StreamId id, const std::string& data) {
    for (auto& c : connections_)
        if (c->id() == id) {
            std::shared_ptr<Connection> keep = c;
            return keep->send(data);
        }
    return false;
}

}  // namespace hrx::panel
