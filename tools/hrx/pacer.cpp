// The pacer clock's period in counts, and its ticks through the pacer functions.
#include "pacer.h"

#include <cmath>

namespace hrx::tool {

uint64_t pacerCounts(uint32_t periodMs) {
    if (periodMs < 16) {
        const uint32_t count = (periodMs * 4000u) & 0xFFFF;
        return count ? count : 65536;
    }
    const uint64_t n = static_cast<uint64_t>(std::sqrt(periodMs * 4000.0));
    return n * n;
}

std::optional<uint32_t> pacerTicks(Board& board) {
    uint32_t ticks = 0;
    if (HRXAddPacerFunction(&board.record(), kPacerReadTicks, &ticks) != HRX_OK)
        return std::nullopt;
    return ticks;
}

}  // namespace hrx::tool
