// Output through file descriptors, every failure named.
#include "sink.h"

#include "common/interrupt.h"

#include <fcntl.h>
#include <sys/stat.h>
#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

std::optional<FileIdentity> identityOfDescriptor(int fd) {
#if defined(_WIN32)
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const DWORD type = GetFileType(handle);
    if (type == FILE_TYPE_CHAR) return FileIdentity{0, 0, true};
    BY_HANDLE_FILE_INFORMATION info;
    if (type != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &info)) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber,
                        uint64_t{info.nFileIndexHigh} << 32 | info.nFileIndexLow, false};
#else
    struct stat file;
    if (::fstat(fd, &file) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(file.st_dev), static_cast<uint64_t>(file.st_ino),
                        S_ISCHR(file.st_mode)};
#endif
}

std::optional<FileIdentity> identityOfPath(const std::string& path) {
#if defined(_WIN32)
    (void)path;
    return std::nullopt;  // Windows has no inode numbers in stat: pipes and devices only here
#else
    struct stat file;
    if (::stat(path.c_str(), &file) != 0) return std::nullopt;
    return FileIdentity{static_cast<uint64_t>(file.st_dev), static_cast<uint64_t>(file.st_ino),
                        S_ISCHR(file.st_mode)};
#endif
}

// The path of the file that `path` reaches through its symbolic links: what to remove of a file
// made through a link is the file, not the link.
std::string madePath(const std::string& path) {
#if defined(_WIN32)
    return path;
#else
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string made(resolved);
    std::free(resolved);
    return made;
#endif
}

// Removes the file made at `made`, unless something else is there by now.
void removeMade(const std::string& made, const std::optional<FileIdentity>& identity) {
    const std::optional<FileIdentity> now = identityOfPath(made);
    if (identity && now && !(*now == *identity)) return;
    ::unlink(made.c_str());
}

}  // namespace

std::optional<FileIdentity> standardOutputIdentity() {
    return identityOfDescriptor(1);
}

std::string sameFileProblem(const std::vector<NamedOutput>& outputs) {
    for (std::size_t i = 0; i < outputs.size(); ++i)
        for (std::size_t j = i + 1; j < outputs.size(); ++j) {
            const auto &a = outputs[i].identity, &b = outputs[j].identity;
            if (!a || !b || a->shareable || !(*a == *b)) continue;
            if (outputs[j].name == "standard output")
                return outputs[i].name + " is the file standard output goes to";
            return outputs[i].name + " and " + outputs[j].name + " are one file";
        }
    return "";
}

OutputProbe::OutputProbe(const std::string& path) {
    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    if (existed && !S_ISREG(before.st_mode) && !S_ISDIR(before.st_mode)) {
        if (!writable(path)) throw WriteError("cannot write " + path + ": " + reason(errno));
        identity_ = identityOfPath(path);
        return;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
    if (fd < 0) throw WriteError("cannot write " + path + ": " + reason(errno));
    identity_ = identityOfDescriptor(fd);
    if (!existed) made_ = madePath(path);
    ::close(fd);
}

OutputProbe::~OutputProbe() {
    if (!made_.empty()) removeMade(made_, identity_);
}

Sink::Sink() : name_("standard output") {}

Sink::Sink(const std::string& path) : name_(path) {
    struct stat before;
    const bool existed = ::stat(path.c_str(), &before) == 0;
    // Not truncated yet: a command that fails before it writes leaves the file as it was.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | kOpenFlags, 0666);
    if (fd_ < 0) {
        const int error = errno;
        fd_ = 1;
        throw WriteError("cannot write " + path + ": " + reason(error));
    }
    if (!existed) {
        made_ = madePath(path);
        madeIdentity_ = identity();
    }
}

std::optional<FileIdentity> Sink::identity() const {
    return identityOfDescriptor(fd_);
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
    if (made_.empty() || used_) return;
    buffer_.clear();
    if (fd_ != 1) ::close(fd_);
    fd_ = 1;
    removeMade(made_, madeIdentity_);
    made_.clear();
}

}  // namespace hrx::tool
