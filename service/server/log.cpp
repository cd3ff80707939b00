// The service's log.
#include "service/server/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "contract/display_text.h"

namespace hrx::service {

Log::~Log() {
    if (file_) std::fclose(file_);
}

std::string Log::openFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    path_ = path;
    return openLocked();
}

std::string Log::openLocked() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > kRotateBytes)
        std::rename(path_.c_str(), (path_ + ".1").c_str());
    // Never through a symbolic link, and only a file of ours.
    const int fd =
        open(path_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return "cannot open the log " + path_ + ": " + std::strerror(errno);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != getuid()) {
        close(fd);
        return "the log " + path_ + " is not a file of this user";
    }
    std::FILE* file = fdopen(fd, "a");
    if (!file) {
        close(fd);
        return "cannot open the log " + path_;
    }
    std::setvbuf(file, nullptr, _IOLBF, 0);
    file_ = file;
    size_ = static_cast<long>(st.st_size);
    return {};
}

void Log::write(const std::string& text) {
    // One line a call, whatever bytes a client's name brought into it.
    const std::string line = displayText(text);
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char stamp[40];
    const std::size_t n = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::snprintf(stamp + n, sizeof stamp - n, ".%03ld", now.tv_nsec / 1000000);
    std::lock_guard<std::mutex> lock(mutex_);
    if (file_) {
        const int written = std::fprintf(file_, "%s %s\n", stamp, line.c_str());
        if (written > 0) size_ += written;
        // Past the bound the file moves aside and a new one begins (a failure to reopen leaves
        // the log on standard error only, and says so there).
        if (size_ > kRotateBytes) {
            const std::string problem = openLocked();
            if (!problem.empty() && stderr_) std::fprintf(stderr, "hrx sim: %s\n", problem.c_str());
        }
    }
    if (stderr_) std::fprintf(stderr, "hrx sim: %s\n", line.c_str());
}

}  // namespace hrx::service
