// The pacer clock as the tool presents it: the counts a period loads and the ticks it gave.
#pragma once

#include <cstdint>
#include <optional>

#include "library.h"

namespace hrx::tool {

// The input-clock counts of one pacer period as HRXStartPacer loads it: period x 4000 in
// counter 1 below 16 ms (a count of 0 reading as 65536), else N x N with N the whole square
// root of period x 4000, in counters 1 and 0.
uint64_t pacerCounts(uint32_t periodMs);

// Ticks of the board's pacer clock since HRXStartPacer, where they can be known.
std::optional<uint64_t> pacerTicks(Board& board);

}  // namespace hrx::tool
