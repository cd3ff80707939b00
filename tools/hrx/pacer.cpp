// The pacer clock's ticks through the pacer functions.
#include "pacer.h"

#include "hrxsim.h"

namespace hrx::tool {

std::optional<uint32_t> pacerTicks(Board& board) {
    uint32_t ticks = 0;
    if (HRXAddPacerFunction(&board.record(), HRXSIM_PACER_READ_TICKS, &ticks) != HRX_OK)
        return std::nullopt;
    return ticks;
}

}  // namespace hrx::tool
