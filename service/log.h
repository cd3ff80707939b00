// The service's log: one line an event (start, stop, clients, refused frames), with the time,
// appended to service.log beside the socket and, in the foreground, to standard error.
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
    void write(const std::string& line);

    static constexpr long kRotateBytes = 1 << 20;

private:
    std::mutex mutex_;
    std::FILE* file_ = nullptr;
    bool stderr_ = false;
};

}  // namespace hrx::service
