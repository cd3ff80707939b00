// HRXProgramCounter: parks the counter opened in a caller's record under an input selector.
#include <cstdint>

#include "counters/counter_command.h"
#include "hrxdll32.h"

namespace {

// Whether a counter of the board type may be programmed through the export; 0 or the refusal.
// The analog board's counter 0 is kept from the caller.
int32_t counterAllowed(int32_t boardType, uint16_t portCode) {
    switch (boardType) {
        case HRX_BOARDTYPE_PIO:
        case HRX_BOARDTYPE_DIO:
        case HRX_BOARDTYPE_RLY:
            return HRX_OK;
        case HRX_BOARDTYPE_ADC:
            return portCode == 0 ? HRXERR_INVALID_COUNTER : HRX_OK;
        default:  // the watchdog board has no counters; anything else is no board of ours
            return HRXERR_UNRECOGNISED_BOARD;
    }
}

}  // namespace

extern "C" int32_t HRXAPI HRXProgramCounter(HRXDEVICE* device, uint8_t input) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    if (const int32_t allowed = counterAllowed(device->boardType, device->portCode);
        allowed != HRX_OK) {
        return allowed;
    }
    if (input != 2 && input != 6) return HRXERR_INVALID_COUNTER_INPUT;
    return hrx::sendCounterCommandAndWait(*device,
                                          {hrx::kParkingControl, hrx::kParkingCount, input});
}
