// Analog input as the tool presents it: sample codes in volts, block acquisition with a
// progress bar, and the block as CSV and as a plot.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "library.h"
#include "plot.h"

namespace hrx::tool {

// The analog board's sample coding: signed 16 bits over the input range of the range code,
// +-10 V divided by the gain 1, 10, 100 or 1000 of range codes 0 to 3.
double fullScaleVolts(int range);
double sampleVolts(int16_t code, int range);

struct BlockRequest {
    uint8_t channel = 0;
    uint8_t range = 0;
    uint8_t flags = 0;  // bit 0 eight-channel (differential) mode, bit 7 channel scan
    uint32_t samples = 100;
    uint16_t period = 100;  // microseconds (units of 4 counts of the 4 MHz clock); 0 unpaced
};

constexpr uint8_t kFlagDifferential = 0x01;
constexpr uint8_t kFlagScan = 0x80;

// The acquired samples and the status HRXReadBlockAin returned.
struct Block {
    BlockRequest request;
    int32_t status = HRX_OK;
    std::vector<int16_t> codes;
    // Input channel of sample i: the channel, or with a scan channels 0 to `channel` in turn.
    int channelOf(std::size_t i) const;
    // Seconds from the first sample, or a negative value when the block is unpaced.
    double timeOf(std::size_t i) const;
};

// Runs HRXReadBlockAin on the analog input group opened in `ain` (counter 2 of `board`
// acquired). With
// `progress`, a bar on the error stream follows the buffer's count once the block has taken
// longer than a second. Does not throw for the call's status: it is in the block.
Block acquireBlock(Board& board, HRXDEVICE* ain, const BlockRequest& request, bool progress);

// The block as CSV: a header line, then sample, time_s, channel, code, volts.
void writeCsv(std::ostream& out, const Block& block);
// The block as a plot titled `title`.
Plot blockPlot(const Block& block, const std::string& title);
// Writes `text` to the file `path`; throws std::runtime_error when it cannot.
void writeFile(const std::string& path, const std::string& text);

}  // namespace hrx::tool
