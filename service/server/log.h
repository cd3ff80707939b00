// The service's log: one line an event (start, stop, clients, refused frames), with the time,
// appended to service.log beside the socket and, in the foreground, to standard error. The
// file stays under a bound: past it, it is moved to service.log.1 (replacing the one before)
// and a new one begins.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

namespace hrx::service {

class Log {
public:
    Log() = default;
    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;
    ~Log();

    // Opens (or creates, 0600) the log file; a file that grew past kRotateBytes is moved to
    // PATH.1 first. Returns an empty string or what went wrong (the log then goes to standard
    // error only, if that is on).
    std::string openFile(const std::string& path);
    void toStandardError(bool on) { stderr_ = on; }
    // Any bytes: the line is written escaped (contract/display_text.h), so it is one line.
    void write(const std::string& line);

    static constexpr long kRotateBytes = 1 << 20;

private:
    std::string openLocked();
    std::mutex mutex_;
    std::string path_;
    std::FILE* file_ = nullptr;
    long size_ = 0;  // of the file, as written
    bool stderr_ = false;
};

}  // namespace hrx::service
