// 8254 counter commands and the clocks they make.
#include "counters.h"

#include "contract/little_endian.h"
#include "hrxdll32.h"

namespace hrx::sim {

int Counter::mode() const {
    const int m = (control >> 1) & 7;
    return m >= 6 ? m - 4 : m;
}

uint32_t programCounter(Counter* counters, int index, const uint8_t command[4]) {
    const uint8_t control = command[0];
    const uint16_t count = contract::readLe16(command + 1);
    const uint8_t input = command[3];
    // The counter is addressed by its device: the select bits must be 00, the count is loaded
    // low byte then high byte, and counting is binary.
    if ((control & 0xC0) != 0 || (control & 0x30) != 0x30 || (control & 1) != 0)
        return HRXERR_FAILED_PROGRAM_CNTRLCTRL;
    if (input != kInputInternal && input != kInputExternal && input != kInputHeld &&
        !(input == kInputCascade && index > 0))
        return HRXERR_INVALID_COUNTER_INPUT;
    Counter next = counters[index];
    next.control = control;
    next.count = count;
    next.input = input;
    next.programmed = true;
    // An 8254 in mode 2 or 3 cannot divide by 1.
    if ((next.mode() == 2 || next.mode() == 3) && count == 1) return HRXERR_INVALID_COUNTER_VALUE;
    ++next.commands;
    counters[index] = next;
    return HRX_OK;
}

namespace {

// Ticks of the 4 MHz clock per output period of counter `index`, following cascades.
uint64_t clockTicks(const Counter* counters, int index) {
    const Counter& c = counters[index];
    if (!c.dividing()) return 0;
    if (c.input == kInputInternal) return c.divisor();
    if (c.input == kInputCascade && index > 0) return clockTicks(counters, index - 1) * c.divisor();
    return 0;
}

}  // namespace

uint64_t pacerPeriodTicks(const Counter* counters) {
    return clockTicks(counters, 1);
}
uint64_t sampleClockTicks(const Counter* counters) {
    return clockTicks(counters, 2);
}

}  // namespace hrx::sim
