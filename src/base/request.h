// The one overlapped-request routine through which every family issues its requests on an
// HRXDEVICE, and the synchronous request on a base or probe device.
#pragma once

#include <cstdint>

#include "base/reply_store.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace hrx {

// How an operation finishes its request, as flags: an operation names the ones it has.
enum RequestFlag : uint32_t {
    kMapsNotMapped = 1u << 0,     // ERROR_GENERIC_NOT_MAPPED gives HRXERR_INVALID_IO_DIRECTION (98)
    kWaits = 1u << 1,             // pending: wait with INFINITE; without: return HRX_IO_PENDING
    kResetsEvent = 1u << 2,       // step 1, the event reset; left out where the operation did it
                                  // already (or, for the calibration request, leaves it out)
    kStoresResetError = 1u << 3,  // a failed reset stores GetLastError() in lastError first
    kStoresWaitError = 1u << 4,   // a failed wait stores GetLastError() in lastError again
};

// What one operation's request is and how the operation finishes it.
struct RequestRules {
    DWORD code;           // control code
    int32_t failureCode;  // for every OS error that is not ERROR_IO_PENDING or a mapped 1360
    uint32_t flags;       // RequestFlag
    constexpr bool has(RequestFlag flag) const { return (flags & flag) != 0; }
};

constexpr RequestRules requestRules(DWORD code, int32_t failureCode, uint32_t flags) {
    return {code, failureCode, flags};
}

// What an operation returns for a request the driver refused with `error`, or completed with
// it: HRXERR_INVALID_IO_DIRECTION (98) for ERROR_GENERIC_NOT_MAPPED where the operation maps
// it, else the operation's failure code.
constexpr int32_t failureStatus(const RequestRules& rules, DWORD error) {
    return error == ERROR_GENERIC_NOT_MAPPED && rules.has(kMapsNotMapped)
               ? HRXERR_INVALID_IO_DIRECTION
               : rules.failureCode;
}

// The outcome of the overlapped request. `completed`: the driver carried the request out and
// the reply is in place, at once (`immediate`) or after the operation's own wait, and `status`
// is HRX_OK; otherwise `status` is the operation's result (93, 94, 95, 98 or its failure
// code, also for a request the driver completed with an error after it went pending).
struct RequestOutcome {
    bool completed;
    bool immediate;
    int32_t status;
};

// Resets the record's completion event: 0, or HRXERR_FAILED_RESET_OVERLAP (93).
int32_t resetDeviceEvent(HRXDEVICE& device);

// Issues one request on device.hDevice with the record's OVERLAPPED block. `in` is copied by
// the OS when the request starts; `out` must outlive a request that goes pending (the record's
// reply area, or the caller's destination). A request that goes pending keeps the operation's
// failure in the record's reply store (keepPendingFailure), for the wait that completes it.
RequestOutcome sendOverlapped(HRXDEVICE& device, const RequestRules& rules, const void* in,
                              DWORD inSize, void* out, DWORD outSize);

// HRXWait: waits on the record's event. HRX_OK once the request has completed and the driver
// carried it out; HRX_IO_PENDING when the time-out passed first; HRXERR_WAIT_FAILED when the
// wait failed. A request the driver completed with an error (the completion status in the
// OVERLAPPED block) stores the completion's OS error in lastError and returns the failure its
// operation kept when it went pending (failureStatus), or HRXERR_INTERNAL_DRIVER_ERROR when
// nothing was kept: a request the library did not send.
int32_t waitForRequest(HRXDEVICE& device, DWORD milliseconds);

// A synchronous request (no OVERLAPPED block) on a base or probe device: true when the driver
// completed it, reply in place.
bool sendSynchronous(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out,
                     DWORD outSize);

}  // namespace hrx
