// Output through file descriptors, every failure named.
#include "sink.h"

#include "interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace hrx::tool {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;

// Files get the bytes as they stand (no line ends rewritten on Windows), and no program the
// tool starts inherits them.
#if defined(_WIN32)
constexpr int kOpenFlags = O_BINARY | O_NOINHERIT;
#else
constexpr int kOpenFlags = O_CLOEXEC;
#endif

std::string reason(int error) {
    return std::strerror(error);
}

int truncateToEmpty(int fd) {
#if defined(_WIN32)
    return ::_chsize(fd, 0);
#else
    return ::ftruncate(fd, 0);
#endif
}

bool writable(const std::string& path) {
#if defined(_WIN32)
    return ::_access(path.c_str(), 2) == 0;
#else
    return ::access(path.c_str(), W_OK) == 0;
#endif
}

}  // namespace

void checkWritable(const std::string& path) {
    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    // A pipe or a device is not opened twice: a reader of a pipe would see its end here.
    if (existed && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
        if (!writable(path)) throw WriteError("cannot write " + path + ": " + reason(errno));
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
    if (fd < 0) throw WriteError("cannot write " + path + ": " + reason(errno));
    ::close(fd);
    if (!existed) ::unlink(path.c_str());
}

bool sameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    const auto full = [&](const std::string& path) {
        return std::filesystem::weakly_canonical(std::filesystem::absolute(path, error), error);
    };
    const auto fullA = full(a), fullB = full(b);
    return error ? a == b : fullA == fullB;
}

Sink::Sink() : name_("standard output") {}

Sink::Sink(const std::string& path) : name_(path), path_(path) {
    struct stat before;
    created_ = ::stat(path.c_str(), &before) != 0;
    // Not truncated yet: a command that fails before it writes leaves the file as it was.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
    if (fd_ < 0) {
        const int error = errno;
        fd_ = 1;
        path_.clear();
        throw WriteError("cannot write " + path + ": " + reason(error));
    }
}

Sink::~Sink() {
    if (fd_ != 1 && fd_ >= 0) ::close(fd_);
}

void Sink::write(std::string_view text) {
    if (buffer_.size() + text.size() > kBufferSize) {
        flush();
        if (text.size() >= kBufferSize) {
            writeOut(text.data(), text.size());
            return;
        }
    }
    buffer_.append(text);
}

void Sink::flush() {
    if (buffer_.empty()) return;
    // The buffer is emptied first: after a failure nothing is written twice.
    std::string pending;
    pending.swap(buffer_);
    writeOut(pending.data(), pending.size());
}

void Sink::empty() {
    if (emptied_ || fd_ == 1) return;
    emptied_ = true;
    struct stat file;
    if (::fstat(fd_, &file) == 0 && S_ISREG(file.st_mode) && file.st_size > 0 &&
        truncateToEmpty(fd_) != 0)
        throw WriteError("cannot write " + name_ + ": " + reason(errno));
}

void Sink::writeOut(const char* data, std::size_t size) {
    empty();
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0 && errno != EINTR)
            throw WriteError("cannot write " + name_ + ": " + reason(errno));
        const std::size_t written = n > 0 ? static_cast<std::size_t>(n) : 0;
        // A signal the tool catches cuts a blocked write short (EINTR, or fewer bytes): the
        // write stops there, so that a reader that does not read cannot keep the tool from
        // stopping.
        if (written < size && interrupted())
            throw WriteError("cannot write " + name_ + ": " + interruptionWord());
        data += written;
        size -= written;
    }
}

void Sink::close() {
    flush();
    if (fd_ == 1) return;
    empty();
    const int fd = fd_;
    fd_ = 1;
    if (::close(fd) != 0 && errno != EINTR)
        throw WriteError("cannot write " + name_ + ": " + reason(errno));
}

void Sink::discardIfUnused() {
    if (path_.empty() || used_ || !created_) return;
    buffer_.clear();
    if (fd_ != 1) ::close(fd_);
    fd_ = 1;
    ::unlink(path_.c_str());
    path_.clear();
}

}  // namespace hrx::tool
