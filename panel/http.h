// A small HTTP/1.1 server on one event loop (standalone Asio), for the front panel: a
// connection costs a buffer and a timer, never a thread, so no connection however idle or slow
// holds up another. A request must come whole within a deadline of the connection or of the
// answer before it; its head and its body are bounded; the connections are bounded, the
// oldest one still waiting for its request closing for a new one. An answer may instead open a
// stream (server-sent events) that the owner writes to later.
#pragma once

#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace hrx::panel {

struct HttpRequest {
    std::string method;
    std::string path;                                          // the target up to its '?'
    std::string query;                                         // after it, as sent
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
    std::string body;

    std::size_t headerCount(const std::string& lowerName) const;
    // The first header of that name, or "".
    std::string header(const std::string& lowerName) const;
    // A query parameter, percent-decoded; "" when there is none.
    std::string param(const std::string& name) const;
};

struct HttpResponse {
    int status = 200;
    std::string contentType;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    // The answer is a stream: after the head the connection stays open for sendToStream().
    bool stream = false;
};

class HttpServer {
public:
    struct Limits {
        std::size_t headBytes = 8192;
        std::size_t bodyBytes = 16 * 1024;
        std::chrono::milliseconds requestTime{10000};  // for a request to arrive whole
        std::chrono::milliseconds answerTime{10000};   // for an answer to be taken
        std::size_t connections = 256;
        int requestsPerConnection = 100;
        std::size_t streamBacklog = std::size_t{1} << 20;  // unread bytes before a stream closes
    };
    using StreamId = uint64_t;
    // Answers a request. `stream` is the id the connection has should the answer be a stream.
    using Handler = std::function<void(const HttpRequest&, HttpResponse&, StreamId stream)>;

    HttpServer(asio::io_context& io, Handler handler, std::function<void(StreamId)> streamClosed,
               Limits limits);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Headers every answer carries.
    void setDefaultHeaders(std::vector<std::pair<std::string, std::string>> headers) {
        defaultHeaders_ = std::move(headers);
    }
    // Binds (port 0: a free one) and listens; returns "" or why not.
    std::string listen(const std::string& address, int port);
    int port() const { return port_; }
    // Takes connections. On the loop's thread from here on.
    void start();
    // Closes the listening socket and every connection.
    void close();
    // Writes `data` as a chunk of stream `id`; false when it is closed.
    bool sendToStream(StreamId id, const std::string& data);

    class Connection;

private:
    friend class Connection;
    void accept();
    void remove(Connection* c);
    void makeRoom();

    asio::io_context& io_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptPause_;
    Handler handler_;
    std::function<void(StreamId)> streamClosed_;
    Limits limits_;
    std::vector<std::pair<std::string, std::string>> defaultHeaders_;
    std::list<std::shared_ptr<Connection>> connections_;  // oldest first
    StreamId nextId_ = 1;
    int port_ = -1;
    bool closed_ = false;
};

}  // namespace hrx::panel
