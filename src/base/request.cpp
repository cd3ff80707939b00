// The overlapped request every family issues on an HRXDEVICE, and the synchronous request.
#include "base/request.h"

#include <cstring>

#include "contract/completion_status.h"

namespace hrx {

// The control codes are built like device I/O control codes; they must read as the driver
// expects them.
static_assert(
    IOCTL_HRX_GET_SERIALNO == 0xB1016400u && IOCTL_HRX_READ_PORT == 0xB1016404u &&
        IOCTL_HRX_WRITE_PORT == 0xB1012408u && IOCTL_HRX_INIT_8255_MODES == 0xB101240Cu &&
        IOCTL_HRX_WRITE_BIT == 0xB1012410u && IOCTL_HRX_PROGRAM_COUNTER == 0xB1012414u &&
        IOCTL_HRX_DISABLE_INTERRUPT == 0xB1012418u && IOCTL_HRX_FIND_BOARD == 0xB101241Cu &&
        IOCTL_HRX_ADD_PACER_BLOCKIO == 0xB1012420u && IOCTL_HRX_ADD_PACER_FUNCTION == 0xB1012424u &&
        IOCTL_HRX_ENABLE_INTERRUPT == 0xB1012428u && IOCTL_HRX_INIT_ISODIG_MODES == 0xB101242Cu &&
        IOCTL_HRX_INIT_AOUT_MODES == 0xB1012430u && IOCTL_HRX_READ_BLOCK_AIN == 0xB1012434u &&
        IOCTL_HRX_AUTOCAL_AIN == 0xB1012438u && IOCTL_HRX_READ_WDT == 0xB101243Cu &&
        IOCTL_HRX_SET_WDT == 0xB1012440u && IOCTL_HRX_WATCHDOG == 0xB1012444u &&
        IOCTL_HRX_ENUMERATE_BOARDS == 0xB1012448u && IOCTL_HRX_INIT_PCI_RELAY == 0xB101244Cu,
    "control codes");

int32_t resetDeviceEvent(HRXDEVICE& device) {
    return os::resetEvent(device.overlapped.hEvent) ? HRX_OK : HRXERR_FAILED_RESET_OVERLAP;
}

namespace {

// The completion status that the OS keeps in the block: an NTSTATUS in the low 32 bits.
uint32_t completionStatus(const OVERLAPPED& overlapped) {
    return static_cast<uint32_t>(overlapped.Internal);
}

int32_t waitForEvent(const HRXDEVICE& device, DWORD milliseconds) {
    switch (os::waitForSingleObject(device.overlapped.hEvent, milliseconds)) {
        case WAIT_OBJECT_0:
            return HRX_OK;
        case WAIT_TIMEOUT:
            return HRX_IO_PENDING;
        default:
            return HRXERR_WAIT_FAILED;
    }
}

// The failure the operation of the record's last pending request kept for it.
RequestRules keptRules(const HRXDEVICE& device) {
    const PendingFailure kept = pendingFailureOf(device);
    if (kept.failureCode == 0) return requestRules(0, HRXERR_INTERNAL_DRIVER_ERROR, 0);
    return requestRules(0, kept.failureCode, kept.mapsNotMapped ? uint32_t{kMapsNotMapped} : 0u);
}

// Once the request's event is set: HRX_OK when the driver carried the request out; else the
// failure of `rules` (or of the kept ones), with the completion's OS error in lastError.
int32_t completionResult(HRXDEVICE& device, const RequestRules* rules) {
    const uint32_t status = completionStatus(device.overlapped);
    if (!contract::statusFailed(status)) return HRX_OK;
    device.lastError = contract::osErrorOfStatus(status);
    return failureStatus(rules ? *rules : keptRules(device), device.lastError);
}

}  // namespace

int32_t waitForRequest(HRXDEVICE& device, DWORD milliseconds) {
    const int32_t waited = waitForEvent(device, milliseconds);
    return waited == HRX_OK ? completionResult(device, nullptr) : waited;
}

RequestOutcome sendOverlapped(HRXDEVICE& device, const RequestRules& rules, const void* in,
                              DWORD inSize, void* out, DWORD outSize) {
    if (rules.has(kResetsEvent) && !os::resetEvent(device.overlapped.hEvent)) {
        if (rules.has(kStoresResetError)) device.lastError = os::getLastError();
        return {false, false, HRXERR_FAILED_RESET_OVERLAP};
    }
    DWORD returned = 0;  // never read: the operations know their reply sizes
    if (os::deviceIoControl(device.hDevice, rules.code, const_cast<void*>(in), inSize, out, outSize,
                            &returned, &device.overlapped)) {
        return {true, true, HRX_OK};
    }
    device.lastError = os::getLastError();
    if (device.lastError != ERROR_IO_PENDING)
        return {false, false, failureStatus(rules, device.lastError)};
    // The wait that completes the request, the operation's own or the caller's HRXWait, tells a
    // request the driver failed from one it carried out.
    keepPendingFailure(device, {rules.failureCode, rules.has(kMapsNotMapped)});
    if (!rules.has(kWaits)) return {false, false, HRX_IO_PENDING};
    const int32_t waited = waitForEvent(device, INFINITE);
    if (waited != HRX_OK) {
        if (rules.has(kStoresWaitError)) device.lastError = os::getLastError();
        return {false, false, waited};
    }
    const int32_t completed = completionResult(device, &rules);
    return {completed == HRX_OK, false, completed};
}

bool sendSynchronous(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out,
                     DWORD outSize) {
    DWORD returned = 0;
    return os::deviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                               nullptr) != FALSE;
}

}  // namespace hrx
