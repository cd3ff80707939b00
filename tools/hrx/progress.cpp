// The progress line. Debian has no C++ progress library, so the line is drawn here: a carriage
// return, the text, and "erase to the end of the line".
#include "progress.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace hrx::tool {

namespace {

uint64_t steadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

int terminalColumns() {
#if defined(_WIN32)
    CONSOLE_SCREEN_BUFFER_INFO console;
    if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console)) {
        const int columns = console.srWindow.Right - console.srWindow.Left + 1;
        if (columns > 0) return columns;
    }
#else
    struct winsize size {};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
    if (const char* columns = std::getenv("COLUMNS")) {
        const int n = std::atoi(columns);
        if (n > 0) return n;
    }
    return 80;
}

std::string duration(double seconds) {
    if (!(seconds >= 0) || seconds > 359999) return "--:--";
    const auto s = static_cast<unsigned>(seconds + 0.5);
    char text[16];
    if (s >= 3600)
        std::snprintf(text, sizeof text, "%u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(text, sizeof text, "%02u:%02u", s / 60, s % 60);
    return text;
}

std::string rate(double perSecond) {
    char text[24];
    if (perSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f MS/s", perSecond / 1e6);
    else if (perSecond >= 1e3)
        std::snprintf(text, sizeof text, "%.1f kS/s", perSecond / 1e3);
    else
        std::snprintf(text, sizeof text, "%.0f S/s", perSecond);
    return text;
}

}  // namespace

std::string progressLine(uint64_t done, uint64_t total, double seconds, int columns) {
    const std::size_t room = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    const double perSecond = seconds > 0 ? static_cast<double>(done) / seconds : 0;
    std::string head = "acquire";
    std::string percent, counts, tail;
    if (total) {
        char text[16];
        std::snprintf(text, sizeof text, "%3u%%",
                      static_cast<unsigned>(done >= total ? 100 : done * 100 / total));
        percent = text;
        counts = std::to_string(done) + "/" + std::to_string(total);
        const double left =
            perSecond > 0 ? static_cast<double>(total - std::min(done, total)) / perSecond : -1;
        tail = duration(left) + " left";
    } else {
        counts = std::to_string(done) + " samples";
        tail = duration(seconds);
    }
    const std::string speed = rate(perSecond);
    // The parts in the order they are given up when the line does not fit: the head, then the
    // counts, then the rate; the bar takes what is left, and goes when less than 10 is.
    bool withHead = true, withCounts = true, withSpeed = true;
    auto fixed = [&] {
        std::size_t n = percent.size() + tail.size();
        if (withHead) n += head.size() + 1;
        if (withCounts) n += counts.size() + 1;
        if (withSpeed) n += speed.size() + 1;
        if (!percent.empty()) n += 1;
        return n;
    };
    if (fixed() > room) withHead = false;
    if (fixed() > room) withCounts = false;
    if (fixed() > room) withSpeed = false;
    std::string line;
    if (withHead) line += head + " ";
    if (!percent.empty()) {
        line += percent + " ";
        // The bar takes its width and three more: "[", "] ".
        const std::size_t left = room > fixed() + 3 ? room - fixed() - 3 : 0;
        if (left >= 10) {
            const std::size_t width = std::min<std::size_t>(left, 40);
            const std::size_t filled =
                static_cast<std::size_t>(width * std::min(done, total) / total);
            line += "[" + std::string(filled, '#') + std::string(width - filled, '.') + "] ";
        }
    }
    if (withCounts) line += counts + " ";
    if (withSpeed) line += speed + " ";
    line += tail;
    if (line.size() > room) line.resize(room);
    return line;
}

Progress::Progress(bool enabled, uint64_t total)
    : enabled_(enabled && isatty(2)), total_(total), startNs_(steadyNs()) {}

Progress::~Progress() {
    if (drawn_) std::fputc('\n', stderr);
}

void Progress::update(uint64_t done, bool force) {
    if (!enabled_) return;
    const uint64_t now = steadyNs();
    // A short acquisition draws no line; a long one from a quarter of a second on, at most
    // ten times a second.
    if (!force && !drawn_ && now - startNs_ < 250'000'000) return;
    if (!force && drawn_ && now - lastDrawNs_ < 100'000'000) return;
    lastDrawNs_ = now;
    const std::string line =
        progressLine(done, total_, static_cast<double>(now - startNs_) / 1e9, terminalColumns());
    std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
    std::fflush(stderr);
    drawn_ = true;
}

void Progress::finish(uint64_t done) {
    if (!enabled_ || !drawn_) return;
    update(done, true);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace hrx::tool
