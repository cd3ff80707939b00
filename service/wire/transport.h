// Unix-domain stream sockets for the service and its clients: listening and connecting with
// the owner checks, frames sent with descriptors attached, reads that collect the descriptors
// that came with the bytes, and the peer's credentials.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace hrx::service {

// A descriptor owned by its holder: closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// The user behind the other end of a connected Unix socket; -1 when it cannot be told.
int64_t peerUid(int fd);
pid_t peerPid(int fd);

// A listening socket at `path` (mode 0600), replacing a socket left there by a service that is
// gone. Fails when something else is at the path. `error` says why.
Fd listenAt(const std::string& path, std::string* error);
// Connects to the socket at `path`, trying again for up to `timeoutMs` while the listener's
// queue is full; the service must run as this user (its credentials are checked). The
// descriptor is blocking. Empty with `error` and errno when that fails: ENOENT or
// ECONNREFUSED when nothing listens there, EACCES when the socket is not this user's to use,
// EPERM when the service runs as another user, ETIMEDOUT when the queue stayed full.
Fd connectTo(const std::string& path, std::string* error, int timeoutMs = 0);
// A connected pair for a request channel (both ends close on exec).
bool channelPair(Fd* mine, Fd* theirs);

void setNonBlocking(int fd, bool on);

// Sends all of `frame` with `fds` attached to its first byte; blocks until done (a socket in
// non-blocking mode waits for room). false with errno when the connection failed.
bool sendAll(int fd, const uint8_t* data, std::size_t size, const int* fds = nullptr,
             int fdCount = 0);

// One read of up to `size` bytes; descriptors that come with it are appended to `fds`
// (closed when they would make more than `fdLimit`: the read then reports truncation; with
// `fds` null every one is closed, unreported).
// Returns the bytes read, 0 at the end of the stream, -1 with errno on an error (EAGAIN when
// nothing is there in non-blocking mode). `truncated` is set when descriptors were lost.
ssize_t receiveSome(int fd, uint8_t* data, std::size_t size, std::deque<Fd>* fds,
                    std::size_t fdLimit, bool* truncated);

}  // namespace hrx::service

namespace hrx::service {
// One non-blocking send of what fits now: the bytes sent, or -1 with errno (EAGAIN when the
// socket is full).
ssize_t sendSome(int fd, const uint8_t* data, std::size_t size);
}  // namespace hrx::service
