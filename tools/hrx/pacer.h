// The pacer clock as the tool presents it: the ticks it gave (the counts a period loads are
// src/contract/pacer_clock.h).
#pragma once

#include <cstdint>
#include <optional>

#include "library.h"

namespace hrx::tool {

// Ticks of the board's pacer clock since HRXStartPacer, read with the pacer function; nullopt
// when the board driver does not answer it.
std::optional<uint32_t> pacerTicks(Board& board);

}  // namespace hrx::tool
