// The reply areas the library owns: where the driver writes the reply of a record's request
// when that reply may arrive after the call that issued the request has returned, and what
// HRXWait returns should the driver complete that request with an error.
#pragma once

#include <cstddef>
#include <cstdint>

#include "hrxdll32.h"
#include "platform/os_calls.h"

namespace hrx {

// The largest reply the library receives into its own area: the calibration reply.
constexpr std::size_t kReplyAreaSize = 12;

// The reply area of the record: 12 bytes, aligned for 32-bit words, found by the record's
// completion event (by its device handle while it has none). The first request of an open
// record makes the area, zero-filled; every later request of the record finds the same one,
// until the handle it hangs on is closed and the area given back. Null only when no memory is
// left for a new area. Lock-free; records used from different threads never wait for each
// other.
uint8_t* replyAreaOf(const HRXDEVICE& device);

// The failure of the operation whose request on the record went pending, kept beside the
// record's reply area for HRXWait: the operation's failure code, and whether it reports
// ERROR_GENERIC_NOT_MAPPED as HRXERR_INVALID_IO_DIRECTION. Code 0: none kept.
struct PendingFailure {
    int32_t failureCode;
    bool mapsNotMapped;
};

// Keeps `failure` for the record's request that has just gone pending, replacing what an
// earlier request kept. Makes the record's area as replyAreaOf does; keeps nothing when no
// memory is left for it.
void keepPendingFailure(const HRXDEVICE& device, PendingFailure failure);
// What the record's last pending request kept; code 0 when there is nothing. Makes nothing.
PendingFailure pendingFailureOf(const HRXDEVICE& device);

// Gives back the area held under `handle`, which the library has just closed: a closed device
// abandons whatever was outstanding on it, so no reply can arrive there any more. Nothing
// happens when no area hangs on the handle.
void releaseReplyArea(HANDLE handle);

}  // namespace hrx
