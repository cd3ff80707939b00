// The progress line of a long acquisition on a terminal: per cent, a bar, samples, rate and
// time left, redrawn in place on the error stream and cut to the terminal's width so that it
// never wraps.
#pragma once

#include <cstdint>
#include <string>

namespace hrx::tool {

class Progress {
public:
    // `total` 0: no end known (a continuous acquisition), the line shows the time taken.
    // Draws nothing unless `enabled` and the error stream is a terminal.
    Progress(bool enabled, uint64_t total);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    bool shown() const { return enabled_; }
    // Redraws the line for `done` samples: from a quarter of a second after the start, at most
    // ten times a second, unless `force`.
    void update(uint64_t done, bool force = false);
    // Draws the last state and ends the line, when a line was drawn.
    void finish(uint64_t done);

private:
    bool enabled_;
    uint64_t total_;
    uint64_t startNs_;
    uint64_t lastDrawNs_ = 0;
    bool drawn_ = false;
};

// The line for a width of `columns` (it takes at most columns - 1 characters). Exposed for the
// tests of its layout.
std::string progressLine(uint64_t done, uint64_t total, double seconds, int columns);

}  // namespace hrx::tool
