// The acquired counter: counter 2 of a board, opened into counter[2] of its board record as
// the sample clock of block acquisition, and parked and closed again.
#include <cstdint>
#include <cstring>

#include "counters/counter_command.h"
#include "frame/device.h"
#include "frame/os.h"
#include "hrxdll32.h"

namespace {

constexpr int kAcquiredCounter = 2;

}  // namespace

extern "C" int32_t HRXAPI HRXAcquireAPacer(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    const char* recorded = board->counterPath[kAcquiredCounter];
    if (recorded[0] == '\0') return HRXERR_NOPACERCLOCK;
    HRXDEVICE& counter = board->counter[kAcquiredCounter];
    if (counter.hDevice != nullptr) return HRXERR_PACER_CLOCK_HANDLE_INUSE;

    // The path field holds 30 characters; a terminated copy keeps the open within it.
    char path[sizeof board->counterPath[kAcquiredCounter] + 1] = {};
    std::memcpy(path, recorded, sizeof board->counterPath[kAcquiredCounter]);
    HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_FLAG_OVERLAPPED, nullptr);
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
    const int32_t parked = hrx::sendCounterCommandAndWait(
        counter, {hrx::kParkingControl, hrx::kParkingCount, 0});
    // Closed whatever the parking gave; the event stays for the next HRXAcquireAPacer.
    CloseHandle(counter.hDevice);
    counter.hDevice = nullptr;
    return parked;
}
