// The service's lock file: an open file description lock (F_OFD_SETLK) over the whole file,
// which, unlike a process's record lock, a second open in the same process does not share.
#include "service/wire/lock_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace hrx::service {

namespace {

struct flock wholeFile(short type) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    return lock;
}

pid_t readPid(int fd) {
    char text[24] = {};
    const ssize_t n = pread(fd, text, sizeof text - 1, 0);
    if (n <= 0) return 0;
    const long pid = std::strtol(text, nullptr, 10);
    return pid > 0 ? static_cast<pid_t>(pid) : 0;
}

// The pid of a service that holds the lock: it writes it right after taking the lock, so an
// empty file is given that moment.
pid_t holderPid(int fd) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (const pid_t pid = readPid(fd)) return pid;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

}  // namespace

std::string takeServiceLock(const std::string& path, Fd* lock, std::optional<pid_t>* holder) {
    holder->reset();
    Fd fd(open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return "cannot open " + path + ": " + std::strerror(errno);
    struct stat st {};
    if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid())
        return path + " is not a file of this user: refusing it";
    struct flock whole = wholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_SETLK, &whole) != 0) {
        if (errno != EAGAIN && errno != EACCES)
            return "cannot lock " + path + ": " + std::strerror(errno);
        *holder = holderPid(fd.get());
        return "a service already runs there";
    }
    char text[24];
    const int n = std::snprintf(text, sizeof text, "%ld\n", static_cast<long>(getpid()));
    if (ftruncate(fd.get(), 0) != 0 || pwrite(fd.get(), text, static_cast<std::size_t>(n), 0) != n)
        return "cannot write the pid into " + path + ": " + std::strerror(errno);
    *lock = std::move(fd);
    return {};
}

std::optional<pid_t> serviceLockHolder(const std::string& path) {
    Fd fd(open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) return std::nullopt;
    // Asks whether a write lock could be taken, without taking one.
    struct flock probe = wholeFile(F_WRLCK);
    if (fcntl(fd.get(), F_OFD_GETLK, &probe) != 0 || probe.l_type == F_UNLCK) return std::nullopt;
    return holderPid(fd.get());
}

}  // namespace hrx::service
