// Analog input as the tool presents it: sample codes in volts, the CSV of acquired samples
// written row by row as they arrive, and the samples as a plot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "plot.h"
#include "sink.h"

namespace hrx::tool {

// The analog board's sample coding: signed 16 bits over the input range of the range code.
double fullScaleVolts(int range);
double sampleVolts(int16_t code, int range);

struct BlockRequest {
    uint8_t channel = 0;
    uint8_t range = 0;
    uint8_t flags = 0;  // bit 0 eight-channel (differential) mode, bit 7 channel scan
    uint32_t samples = 100;
    uint16_t period = 100;  // microseconds (units of 4 counts of the 4 MHz clock); 0 unpaced

    // Input channel of sample i (counted from the first of the acquisition): the channel, or
    // with a scan channels 0 to `channel` in turn.
    int channelOf(uint64_t i) const;
    // Seconds from the start to sample i, or a negative value when the samples are unpaced.
    double timeOf(uint64_t i) const;
};

constexpr uint8_t kFlagDifferential = 0x01;
constexpr uint8_t kFlagScan = 0x80;

// CSV rows (sample, time_s, channel, code, volts) after a header line, written as samples
// arrive.
class CsvWriter {
public:
    CsvWriter(Sink& sink, const BlockRequest& request);
    void add(const int16_t* codes, std::size_t count);
    uint64_t rows() const { return rows_; }
    Sink& sink() { return sink_; }

private:
    Sink& sink_;
    BlockRequest request_;
    uint64_t rows_ = 0;
};

// The plot of an acquisition, made from the samples as they arrive, in memory that does not
// grow with their number: a line per channel (each channel of a scan on its own), thinned to
// the smallest and largest sample of each pixel column.
class SamplePlot {
public:
    explicit SamplePlot(const BlockRequest& request);
    void add(const int16_t* codes, std::size_t count);
    uint64_t samples() const { return samples_; }
    // The plot of the samples so far, titled `title`.
    Plot plot(const std::string& title) const;

private:
    BlockRequest request_;
    uint64_t samples_ = 0;
    std::vector<ThinnedSeries> channels_;  // a scan's channels 0 to request_.channel
};

// Samples as a plot titled `title`.
Plot samplePlot(const BlockRequest& request, const std::vector<int16_t>& codes,
                const std::string& title);

}  // namespace hrx::tool
