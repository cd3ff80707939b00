// The 4-byte counter command and the routine through which every sender issues it.
#pragma once

#include <cstdint>

#include "hrxdll32.h"

namespace hrx {

constexpr uint8_t kParkingControl = 0x30;        // 8254 mode 0, low then high byte, binary
constexpr uint8_t kRateGeneratorControl = 0x34;  // 8254 mode 2, low then high byte, binary
constexpr uint16_t kParkingCount = 0xFFFF;

struct CounterCommand {
    uint8_t control;
    uint16_t count;
    uint8_t input;
};

// Issues the command on an open counter record: the reply's status word when it completes at
// once; 93, 94, 98 or HRXERR_INITCLOCK_FAILED (75) otherwise.
int32_t SendCounterCommand(HRXDEVICE& device, const CounterCommand& command);

// SendCounterCommand with the completion rule every sender applies: a pending command is
// waited for with INFINITE and the wait's result (0 or 95) replaces 94. 0 is success.
int32_t sendCounterCommandAndWait(HRXDEVICE& device, const CounterCommand& command);

}  // namespace hrx
