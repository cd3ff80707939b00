// Unix-domain socket helpers of the service and its clients.
#include "service/wire/transport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "service/wire/location.h"

namespace hrx::service {

namespace {

constexpr int kFdsPerMessage = 4;

bool addressOf(const std::string& path, sockaddr_un* address, std::string* error) {
    std::memset(address, 0, sizeof *address);
    address->sun_family = AF_UNIX;
    if (path.size() > maxSocketPath()) {
        if (error) *error = "socket path too long: " + path;
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(address->sun_path, path.data(), path.size());
    return true;
}

void setError(std::string* error, const std::string& what) {
    if (error) *error = what + ": " + std::strerror(errno);
}

bool peerCredentials(int fd, ucred* cred) {
    socklen_t size = sizeof *cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, cred, &size) == 0;
}

}  // namespace

Fd& Fd::operator=(Fd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
}

void Fd::reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
}

int64_t peerUid(int fd) {
    ucred cred{};
    return peerCredentials(fd, &cred) ? cred.uid : -1;
}

pid_t peerPid(int fd) {
    ucred cred{};
    return peerCredentials(fd, &cred) ? cred.pid : 0;
}

// A Unix-domain stream socket for `path`, and the address it names.
static Fd socketFor(const std::string& path, sockaddr_un* address, std::string* error) {
    if (!addressOf(path, address, error)) return Fd();
    Fd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) setError(error, "socket");
    return fd;
}

Fd listenAt(const std::string& path, std::string* error) {
    sockaddr_un address;
    Fd fd = socketFor(path, &address, error);
    if (!fd) return Fd();
    // Something already at the path: only a socket of ours that nobody listens on any more is
    // taken away (the caller holds the service's lock, so no other service is starting).
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != getuid()) {
            if (error) *error = path + " exists and is not a socket of this user";
            errno = EEXIST;
            return Fd();
        }
        if (unlink(path.c_str()) != 0) {
            setError(error, "cannot remove the old socket " + path);
            return Fd();
        }
    }
    // The mode is set as the socket is made: no moment when others may connect.
    const mode_t old = umask(0177);
    const int bound = bind(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    umask(old);
    if (bound != 0) {
        setError(error, "cannot listen at " + path);
        return Fd();
    }
    if (chmod(path.c_str(), 0600) != 0 || listen(fd.get(), 64) != 0) {
        setError(error, "cannot listen at " + path);
        unlink(path.c_str());
        return Fd();
    }
    return fd;
}

Fd connectTo(const std::string& path, std::string* error, int timeoutMs) {
    sockaddr_un address;
    Fd fd = socketFor(path, &address, error);
    if (!fd) return Fd();
    // Not blocking while it connects: a listener that has stopped taking connections (its
    // queue full) would hold a blocking connect for ever.
    setNonBlocking(fd.get(), true);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    for (;;) {
        if (connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) break;
        if (errno == EINTR) continue;
        // A Unix socket says EAGAIN while the listener's queue is full: try again for a while.
        if (errno != EAGAIN || std::chrono::steady_clock::now() >= deadline) {
            if (errno == EAGAIN) errno = ETIMEDOUT;
            const int failure = errno;
            setError(error, "no service at " + path);
            errno = failure;
            return Fd();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    setNonBlocking(fd.get(), false);
    // Whoever made the socket could be another user who got to the path first: the service
    // must be this user's own.
    const int64_t uid = peerUid(fd.get());
    if (uid != static_cast<int64_t>(getuid())) {
        if (error)
            *error = "the service at " + path + " runs as another user (uid " +
                     std::to_string(uid) + "): not using it";
        errno = EPERM;
        return Fd();
    }
    return fd;
}

bool channelPair(Fd* mine, Fd* theirs) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    mine->reset(fds[0]);
    theirs->reset(fds[1]);
    return true;
}

void setNonBlocking(int fd, bool on) {
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
}

bool sendAll(int fd, const uint8_t* data, std::size_t size, const int* fds, int fdCount) {
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kFdsPerMessage)];
    while (size > 0) {
        ssize_t sent;
        if (fdCount == 0) {
            // Plain bytes: the cheaper call.
            sent = send(fd, data, size, MSG_NOSIGNAL);
        } else {
            iovec io{const_cast<uint8_t*>(data), size};
            msghdr message{};
            message.msg_iov = &io;
            message.msg_iovlen = 1;
            std::memset(control, 0, sizeof control);
            message.msg_control = control;
            message.msg_controllen = CMSG_SPACE(sizeof(int) * static_cast<unsigned>(fdCount));
            cmsghdr* c = CMSG_FIRSTHDR(&message);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * static_cast<unsigned>(fdCount));
            std::memcpy(CMSG_DATA(c), fds, sizeof(int) * static_cast<unsigned>(fdCount));
            sent = sendmsg(fd, &message, MSG_NOSIGNAL);
        }
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd p{fd, POLLOUT, 0};
                poll(&p, 1, -1);
                continue;
            }
            return false;
        }
        // Descriptors go with the first bytes only.
        fdCount = 0;
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

ssize_t receiveSome(int fd, uint8_t* data, std::size_t size, std::deque<Fd>* fds,
                    std::size_t fdLimit, bool* truncated) {
    if (!fds) {
        // A reader that takes no descriptors: the kernel closes any that come (and marks the
        // read truncated, which recv does not tell).
        ssize_t got;
        do {
            got = recv(fd, data, size, 0);
        } while (got < 0 && errno == EINTR);
        return got;
    }
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * kFdsPerMessage)];
    iovec io{data, size};
    msghdr message{};
    message.msg_iov = &io;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t got;
    do {
        got = recvmsg(fd, &message, MSG_CMSG_CLOEXEC);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return got;
    if (message.msg_flags & MSG_CTRUNC) *truncated = true;
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
        const std::size_t n = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (std::size_t i = 0; i < n; ++i) {
            int received;
            std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof received);
            if (fds && fds->size() < fdLimit) {
                fds->emplace_back(received);
            } else {
                ::close(received);
                *truncated = true;
            }
        }
    }
    return got;
}

}  // namespace hrx::service

namespace hrx::service {
ssize_t sendSome(int fd, const uint8_t* data, std::size_t size) {
    ssize_t sent;
    do {
        sent = send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    } while (sent < 0 && errno == EINTR);
    return sent;
}
}  // namespace hrx::service
