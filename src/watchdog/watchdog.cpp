// Watchdog access: the five watchdog operations, and the 20-byte set and 14-byte read, which go
// out at least 2000 ms apart on each record.
#include "base/clock.h"
#include "base/request.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "watchdog/access_spacing.h"

namespace {

constexpr int32_t kHighestOperation = 4;

constexpr uint32_t kWatchdogRequestSize = 2;
constexpr uint32_t kWatchdogReplySize = 1;
constexpr uint32_t kSetBlockSize = 20;
constexpr uint32_t kSetReplySize = 4;
constexpr uint32_t kReadBlockSize = 14;

// Every watchdog request resets the event itself before its argument tests, returns pending
// requests to the caller and does not map ERROR_GENERIC_NOT_MAPPED.
constexpr hrx::RequestRules watchdogRules(DWORD code, int32_t failureCode) {
    return hrx::requestRules(code, failureCode, 0);
}

// The event reset, the spacing test and the null test of a set or read. On acceptance the next
// access is moved before the request goes out, so it stands whatever the request's outcome.
int32_t admitSpacedAccess(HRXDEVICE& device, const void* block) {
    if (hrx::resetDeviceEvent(device) != HRX_OK) return HRXERR_FAILED_RESET_OVERLAP;
    if (hrx::accessTooSoon(device.wdtNextAccess, hrx::millisecondClock())) {
        return HRXERR_WDTACCESS_TOOSOON;
    }
    if (block == nullptr) return HRXERR_NULL_POINTER;
    device.wdtNextAccess = hrx::nextAccessAfter(hrx::millisecondClock());
    return HRX_OK;
}

}  // namespace

extern "C" int32_t HRXAPI HRXWatchdog(HRXDEVICE* device, int32_t operation, const uint8_t* value) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    if (hrx::resetDeviceEvent(*device) != HRX_OK) return HRXERR_FAILED_RESET_OVERLAP;
    if (operation < 0 || operation > kHighestOperation) return HRXERR_INVALID_WDT_OPERATION;
    if (value == nullptr) return HRXERR_NULL_POINTER;

    const uint8_t request[kWatchdogRequestSize] = {static_cast<uint8_t>(operation), *value};
    // The one-byte reply is received and never looked at; it lands in the record's reply area
    // because the driver may write it after this call has returned.
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return HRXERR_ACCESS_WDT_FAILED;
    const hrx::RequestOutcome outcome =
        hrx::sendOverlapped(*device, watchdogRules(IOCTL_HRX_WATCHDOG, HRXERR_ACCESS_WDT_FAILED),
                            request, kWatchdogRequestSize, reply, kWatchdogReplySize);
    return outcome.completed ? HRX_OK : outcome.status;
}

extern "C" int32_t HRXAPI HRXSetWdt(HRXDEVICE* device, const uint8_t* block) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    const int32_t admitted = admitSpacedAccess(*device, block);
    if (admitted != HRX_OK) return admitted;

    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return HRXERR_SETWDT_FAILED;
    hrx::contract::writeLe32(reply, 0);
    const hrx::RequestOutcome outcome =
        hrx::sendOverlapped(*device, watchdogRules(IOCTL_HRX_SET_WDT, HRXERR_SETWDT_FAILED), block,
                            kSetBlockSize, reply, kSetReplySize);
    return outcome.completed ? static_cast<int32_t>(hrx::contract::readLe32(reply))
                             : outcome.status;
}

extern "C" int32_t HRXAPI HRXReadWdt(HRXDEVICE* device, uint8_t* block) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    const int32_t admitted = admitSpacedAccess(*device, block);
    if (admitted != HRX_OK) return admitted;

    // The driver writes the 14 bytes straight into the caller's block, which the caller keeps
    // valid until a pending read completes.
    const hrx::RequestOutcome outcome =
        hrx::sendOverlapped(*device, watchdogRules(IOCTL_HRX_READ_WDT, HRXERR_READWDT_FAILED),
                            nullptr, 0, block, kReadBlockSize);
    return outcome.completed ? HRX_OK : outcome.status;
}
