// The completion status that the OS keeps in a request's OVERLAPPED block (`Internal`): an
// NTSTATUS, as Windows writes it there. STATUS_PENDING while the request is under way, then 0
// for success or the error status the driver completed it with. Stated once for the platforms
// that write it, the core that reads it and the service that passes it on, with the mapping
// between it and the Win32 errors the platforms and the drivers use (the mapping Windows makes
// when GetOverlappedResult reports a completion).
#pragma once

#include <cstdint>

#include "contract/win32_errors.h"

namespace hrx::contract {

constexpr uint32_t kStatusSuccess = 0;
constexpr uint32_t kStatusPending = 0x00000103;  // STATUS_PENDING

// An error or warning status (the top bit set): the request was not carried out as asked.
constexpr bool statusFailed(uint32_t status) {
    return (status & 0x80000000u) != 0;
}

struct ErrorStatus {
    uint32_t error;   // Win32 error
    uint32_t status;  // the NTSTATUS Windows reports as that error
};

// Each Win32 error the platforms and drivers refuse or complete requests with.
constexpr ErrorStatus kErrorStatuses[] = {
    {ERROR_INVALID_FUNCTION, 0xC0000010},      // STATUS_INVALID_DEVICE_REQUEST
    {ERROR_FILE_NOT_FOUND, 0xC000000F},        // STATUS_NO_SUCH_FILE
    {ERROR_TOO_MANY_OPEN_FILES, 0xC000011F},   // STATUS_TOO_MANY_OPENED_FILES
    {ERROR_INVALID_HANDLE, 0xC0000008},        // STATUS_INVALID_HANDLE
    {ERROR_NOT_ENOUGH_MEMORY, 0xC0000017},     // STATUS_NO_MEMORY
    {ERROR_GEN_FAILURE, 0xC0000001},           // STATUS_UNSUCCESSFUL
    {ERROR_SHARING_VIOLATION, 0xC0000043},     // STATUS_SHARING_VIOLATION
    {ERROR_NOT_SUPPORTED, 0xC00000BB},         // STATUS_NOT_SUPPORTED
    {ERROR_DEV_NOT_EXIST, 0xC00000C0},         // STATUS_DEVICE_DOES_NOT_EXIST
    {ERROR_INVALID_PARAMETER, 0xC000000D},     // STATUS_INVALID_PARAMETER
    {ERROR_INSUFFICIENT_BUFFER, 0xC0000023},   // STATUS_BUFFER_TOO_SMALL
    {ERROR_OPERATION_ABORTED, 0xC0000120},     // STATUS_CANCELLED
    {ERROR_NOACCESS, 0xC0000005},              // STATUS_ACCESS_VIOLATION
    {ERROR_DEVICE_NOT_CONNECTED, 0xC000009D},  // STATUS_DEVICE_NOT_CONNECTED
    {ERROR_GENERIC_NOT_MAPPED, 0xC00000E6},    // STATUS_GENERIC_NOT_MAPPED
};

// Any other Win32 error travels in the facility Windows keeps for them, which gives it back
// unchanged: 0xC007 above the error's 16 bits.
constexpr uint32_t kWin32Facility = 0xC0070000u;

// The status a request completed with `error` (0: success) leaves in `Internal`.
constexpr uint32_t completionStatusOf(uint32_t error) {
    if (error == 0) return kStatusSuccess;
    for (const ErrorStatus& row : kErrorStatuses)
        if (row.error == error) return row.status;
    return kWin32Facility | (error & 0xFFFFu);
}

// The Win32 error of a failed completion status. A status of neither the table nor the Win32
// facility (a real driver's own) is given as it stands: no Win32 error reaches its values.
constexpr uint32_t osErrorOfStatus(uint32_t status) {
    if (status == kStatusSuccess) return 0;
    if (status == kStatusPending) return ERROR_IO_PENDING;
    for (const ErrorStatus& row : kErrorStatuses)
        if (row.status == status) return row.error;
    if ((status & 0xFFFF0000u) == kWin32Facility) return status & 0xFFFFu;
    return status;
}

}  // namespace hrx::contract
