// Block acquisition with its progress bar, CSV and plot.
#include "analog.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <stdexcept>

#if defined(_WIN32)
#include <io.h>
#define HRX_ISATTY _isatty
#define HRX_STDERR 2
#else
#include <unistd.h>
#define HRX_ISATTY isatty
#define HRX_STDERR STDERR_FILENO
#endif

namespace hrx::tool {

double fullScaleVolts(int range) {
    static const double kFullScale[4] = {10.0, 1.0, 0.1, 0.01};
    return kFullScale[range & 3];
}

double sampleVolts(int16_t code, int range) {
    return code * fullScaleVolts(range) / 32768.0;
}

int Block::channelOf(std::size_t i) const {
    if (!(request.flags & kFlagScan)) return request.channel;
    return static_cast<int>(i % (request.channel + 1u));
}

double Block::timeOf(std::size_t i) const {
    if (request.period == 0) return -1;
    return static_cast<double>(i) * request.period * 1e-6;
}

namespace {

void drawProgress(uint32_t done, uint32_t total) {
    constexpr int kBar = 40;
    const int filled = total ? static_cast<int>(uint64_t{done} * kBar / total) : kBar;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(kBar, '.');
    std::fprintf(stderr, "\racquire [%s] %u/%u samples", bar.c_str(), done, total);
    std::fflush(stderr);
}

}  // namespace

Block acquireBlock(Board& board, HRXDEVICE* record, const BlockRequest& request, bool progress) {
    Block block;
    block.request = request;
    Buffer buffer(2 * request.samples);
    record->lastError = 0;
    // The call waits for the whole block; a second thread watches the buffer fill meanwhile.
    auto call = std::async(std::launch::async, [&] {
        return HRXReadBlockAin(&board.record(), record, request.channel, request.range,
                               request.flags, buffer.get(), request.samples, request.period);
    });
    const bool terminal = progress && HRX_ISATTY(HRX_STDERR);
    const auto start = std::chrono::steady_clock::now();
    bool shown = false;
    while (call.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (!terminal || std::chrono::steady_clock::now() - start < std::chrono::seconds(1))
            continue;
        drawProgress(buffer.count(), request.samples);
        shown = true;
    }
    block.status = call.get();
    if (shown) {
        drawProgress(buffer.count(), request.samples);
        std::fputc('\n', stderr);
    }
    const uint32_t count = std::min(buffer.count(), request.samples);
    block.codes.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = buffer.get()->data + 2 * i;
        block.codes[i] = static_cast<int16_t>(p[0] | p[1] << 8);
    }
    return block;
}

void writeCsv(std::ostream& out, const Block& block) {
    out << "sample,time_s,channel,code,volts\n";
    char line[96];
    for (std::size_t i = 0; i < block.codes.size(); ++i) {
        const double t = block.timeOf(i);
        char time[32] = "";
        if (t >= 0) std::snprintf(time, sizeof time, "%.6f", t);
        std::snprintf(line, sizeof line, "%zu,%s,%d,%d,%.6f\n", i, time, block.channelOf(i),
                      block.codes[i], sampleVolts(block.codes[i], block.request.range));
        out << line;
    }
}

Plot blockPlot(const Block& block, const std::string& title) {
    Plot plot;
    plot.title = title;
    const bool paced = block.request.period != 0;
    const bool milliseconds = paced && block.timeOf(block.codes.size()) < 1.0;
    plot.xLabel = !paced ? "sample" : milliseconds ? "time (ms)" : "time (s)";
    plot.yLabel = "volts";
    plot.yMax = fullScaleVolts(block.request.range);
    plot.yMin = -plot.yMax;
    for (std::size_t i = 0; i < block.codes.size(); ++i) {
        const double t =
            paced ? block.timeOf(i) * (milliseconds ? 1000 : 1) : static_cast<double>(i);
        plot.x.push_back(t);
        plot.y.push_back(sampleVolts(block.codes[i], block.request.range));
    }
    return plot;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream file(path, std::ios::binary);
    file << text;
    file.close();
    if (!file) throw std::runtime_error("cannot write " + path);
}

}  // namespace hrx::tool
