// Where the tool's output goes: standard output or a file, written through the file
// descriptor so that every failed write (a full disk, a closed pipe) is seen with the system's
// reason, and an output file opened before the work that fills it starts.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hrx::tool {

// A write that failed: "cannot write wave.csv: No space left on device". Exit status 1.
class WriteError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Which file an output is: its device and inode (on Windows its volume and file index),
// whatever path names it. Two outputs of one command must not be one file, but for a
// character device (/dev/null, a terminal), which any number of writers may share.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool shareable = false;
    bool operator==(const FileIdentity& o) const { return device == o.device && file == o.file; }
};

// The file standard output writes to; nullopt where that cannot be told.
std::optional<FileIdentity> standardOutputIdentity();

// An output named for the check below: "-o a.csv", and which file it is.
struct NamedOutput {
    std::string name;
    std::optional<FileIdentity> identity;
};
// "-o a.csv and --plot b.svg are one file" for the first two outputs that are one file that is
// not shareable (standard output named "standard output"); "" when there are none.
std::string sameFileProblem(const std::vector<NamedOutput>& outputs);

// The check, before any work, that the file `path` can be written, and which file it is: it
// opens the file (through symbolic links, as the system does) without truncating it, making it
// if it is not there, and removes what it made when it goes (a link's target, never the link).
// A pipe or device is not opened (a reader of a pipe would see its end). Throws WriteError with
// the system's reason.
class OutputProbe {
public:
    explicit OutputProbe(const std::string& path);
    ~OutputProbe();
    OutputProbe(const OutputProbe&) = delete;
    OutputProbe& operator=(const OutputProbe&) = delete;
    const std::optional<FileIdentity>& identity() const { return identity_; }

private:
    std::string made_;  // the file this made, to remove again
    std::optional<FileIdentity> identity_;
};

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
    // The file written to.
    std::optional<FileIdentity> identity() const;

    // Buffers `text`; writes the buffer out when it is full. Throws WriteError.
    void write(std::string_view text);
    // Writes out what is buffered. Throws WriteError.
    void flush();
    // Flushes and closes a file (standard output stays open). Throws WriteError.
    void close();
    // Gives up a file the tool made, when the command that was to fill it failed: closes and
    // removes it (a link's target, never the link), unless it existed before or the command
    // wrote data to it.
    void discardIfUnused();
    // Something beyond a header went in: the file is no longer discarded.
    void markUsed() { used_ = true; }

private:
    void writeOut(const char* data, std::size_t size);
    // Truncates a regular file before the first write.
    void empty();

    int fd_ = 1;
    std::string name_;
    std::string made_;  // the file this made, to remove if unused
    std::optional<FileIdentity> madeIdentity_;
    bool used_ = false;
    bool emptied_ = false;
    std::string buffer_;
};

}  // namespace hrx::tool
