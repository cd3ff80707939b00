// The 8254 counter/timer of a simulated board: what each counter was last programmed with,
// and the pacer clock that counters 0 and 1 make.
#pragma once

#include <cstdint>

namespace hrx::sim {

constexpr int kCounters = 3;
constexpr uint64_t kCounterTickNs = 250;  // the 4 MHz input clock

struct Counter {
    bool programmed = false;
    uint8_t control = 0;
    uint8_t input = 0;
    uint16_t count = 0;
    uint32_t commands = 0;

    int mode() const;  // 8254 mode 0 to 5 (6 and 7 read as 2 and 3)
    // Mode 2 (rate generator) divides its input by the count; 0 counts as 65536.
    bool dividing() const { return programmed && mode() == 2; }
    uint32_t divisor() const { return dividing() ? (count ? count : 65536u) : 0; }
};

// Input selectors: 0 the 4 MHz clock, 2 the counter's external clock input, 4 the output of
// the counter before it (counters 1 and 2), 6 no clock (held).
constexpr uint8_t kInputInternal = 0;
constexpr uint8_t kInputExternal = 2;
constexpr uint8_t kInputCascade = 4;
constexpr uint8_t kInputHeld = 6;

// Checks and applies a 4-byte counter command (control byte, count low, count high, input
// selector) to counter `index`; returns the reply's status word.
uint32_t programCounter(Counter* counters, int index, const uint8_t command[4]);

// The pacer period in input-clock ticks: counter 1 dividing the 4 MHz clock, or counter 1
// dividing the output of counter 0, which divides the 4 MHz clock. 0 when they make no clock.
uint64_t pacerPeriodTicks(const Counter* counters);
// The sample clock of block acquisition: counter 2 dividing the 4 MHz clock (or cascaded from
// counter 1's clock); 0 when it makes none.
uint64_t sampleClockTicks(const Counter* counters);

}  // namespace hrx::sim
