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

// The pacer function words of the boards (HRXAddPacerFunction): what each tick does.
constexpr uint32_t kPacerRemoveFunctions = 0;  // value back: how many were removed
constexpr uint32_t kPacerReadTicks = 1;        // value back: ticks since HRXStartPacer
constexpr uint32_t kPacerWriteTicks = 2;       // value: port number; writes the tick count to it
constexpr uint32_t kPacerToggleBit = 3;        // value: port number x 256 + bit; toggles it

// Ticks of the board's pacer clock since HRXStartPacer, read with the pacer function; nullopt
// when the board driver does not answer it.
std::optional<uint32_t> pacerTicks(Board& board);

}  // namespace hrx::tool
