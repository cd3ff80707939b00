// The counts the pacer clock loads for a period in milliseconds, stated once for the core that
// loads them and the tool that shows them: period x 4000 on counter 1 alone below 16 ms, else N
// on counter 1 chained into N on counter 0, N the whole square root of period x 4000.
#pragma once

#include <cmath>
#include <cstdint>

namespace hrx::contract {

constexpr uint32_t kPacerCountsPerMillisecond = 4000;  // the counters' 4 MHz input clock
constexpr uint32_t kPacerTwoStageFrom = 16;            // shorter periods fit one 16-bit count
constexpr uint32_t kPacerPeriodLimit = 0x100000;       // the first period two stages cannot reach

// What a period below kPacerPeriodLimit loads: `count` in counter 1, and in counter 0 too when
// the two stages are chained.
struct PacerLoad {
    uint16_t count;
    bool twoStages;
};

inline PacerLoad pacerLoad(uint32_t periodMs) {
    if (periodMs < kPacerTwoStageFrom)
        return {static_cast<uint16_t>(periodMs * kPacerCountsPerMillisecond), false};
    const double counts =
        static_cast<double>(periodMs) * static_cast<double>(kPacerCountsPerMillisecond);
    return {static_cast<uint16_t>(static_cast<uint32_t>(std::sqrt(counts))), true};
}

// The input-clock counts between two pacer ticks for a period below kPacerPeriodLimit (the 8254
// reads a count of 0 as 65536).
inline uint64_t pacerTickCounts(uint32_t periodMs) {
    const PacerLoad load = pacerLoad(periodMs);
    const uint64_t n = load.count != 0 ? load.count : 65536;
    return load.twoStages ? n * n : n;
}

}  // namespace hrx::contract
