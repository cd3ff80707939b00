// The acquired counter: counter 2 of a board, opened into counter[2] of its board record as
// the sample clock of block acquisition, and parked and closed again.
#include <cstdint>

#include "base/device.h"
#include "counters/counter_command.h"
#include "counters/pacer_state.h"
#include "hrxdll32.h"
#include "platform/os_calls.h"

namespace {

constexpr int kAcquiredCounter = 2;

}  // namespace

extern "C" int32_t HRXAPI HRXAcquireAPacer(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (board->counterPath[kAcquiredCounter][0] == '\0') return HRXERR_NOPACERCLOCK;
    HRXDEVICE& counter = board->counter[kAcquiredCounter];
    if (counter.hDevice != nullptr) return HRXERR_PACER_CLOCK_HANDLE_INUSE;

    HANDLE handle = hrx::openCounterPath(board->counterPath[kAcquiredCounter]);
    if (handle == INVALID_HANDLE_VALUE) return HRXERR_PACERCLOCKINUSE;
    // The handle stays stored when the event cannot be prepared: the counter is acquired and
    // HRXReleaseAPacer closes it.
    counter.hDevice = handle;
    return hrx::prepareEvent(counter.overlapped);
}

extern "C" int32_t HRXAPI HRXReleaseAPacer(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    HRXDEVICE& counter = board->counter[kAcquiredCounter];
    if (counter.hDevice == nullptr) return HRXERR_PACER_NOT_INITIALISED;
    const int32_t parked =
        hrx::sendCounterCommandAndWait(counter, {hrx::kParkingControl, hrx::kParkingCount, 0});
    // Closed whatever the parking gave; the event stays for the next HRXAcquireAPacer.
    hrx::closeCounterDevice(counter);
    return parked;
}
