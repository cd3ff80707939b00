// Where the tool's output goes: standard output or a file, written through the file
// descriptor so that every failed write (a full disk, a closed pipe) is seen with the system's
// reason, and an output file opened before the work that fills it starts.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace hrx::tool {

// A write that failed: "cannot write wave.csv: No space left on device". Exit status 1.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Checks, before any work, that the file `path` can be written: opens it without truncating
// it, and removes it again if this made it. Throws WriteError with the system's reason.
void checkWritable(const std::string& path);
// Whether two paths name one file (the same path, or links to one file).
bool sameFile(const std::string& a, const std::string& b);

class Sink {
public:
    // Standard output.
    Sink();
    // Opens (or creates) the file `path` for writing; what it held goes at the first write out
    // (or at close), so a command that fails before it leaves the file as it was. Throws
    // WriteError with the system's reason when it cannot.
    explicit Sink(const std::string& path);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // "standard output" or the path.
    const std::string& name() const { return name_; }
    bool isStandardOutput() const { return fd_ == 1; }

    // Buffers `text`; writes the buffer out when it is full. Throws WriteError.
    void write(std::string_view text);
    // Writes out what is buffered. Throws WriteError.
    void flush();
    // Flushes and closes a file (standard output stays open). Throws WriteError.
    void close();
    // Gives up a file the tool made, when the command that was to fill it failed: closes and
    // removes it, unless it existed before or the command wrote data to it.
    void discardIfUnused();
    // Something beyond a header went in: the file is no longer discarded.
    void markUsed() { used_ = true; }

private:
    void writeOut(const char* data, std::size_t size);
    // Truncates a regular file before the first write.
    void empty();

    int fd_ = 1;
    std::string name_;
    std::string path_;
    bool created_ = false;
    bool used_ = false;
    bool emptied_ = false;
    std::string buffer_;
};

}  // namespace hrx::tool
