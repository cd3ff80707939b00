// Device handle records: HRXInitHandle, HRXOpen, HRXClose, HRXWait, HRXGetLastError, and the
// preparation of a record's completion event.
#include "base/device.h"

#include "base/clock.h"
#include "base/device_path.h"
#include "base/reply_store.h"
#include "base/request.h"
#include "base/supported_os.h"
#include "contract/device_names.h"
#include "hrxdll32.h"

namespace hrx {

int32_t prepareEvent(OVERLAPPED& overlapped) {
    if (overlapped.hEvent == nullptr) {
        HANDLE event = os::createEvent(nullptr, TRUE, FALSE, nullptr);
        if (event == nullptr) return HRXERR_FAILED_CREATE_OVERLAP_EVENT;
        overlapped.hEvent = event;
    } else if (!os::resetEvent(overlapped.hEvent)) {
        return HRXERR_FAILED_RESET_OVERLAP;
    }
    overlapped.Offset = 0;
    overlapped.OffsetHigh = 0;
    return HRX_OK;
}

namespace {

// A path that was never filled (empty, or with no terminator within its field) names nothing.
bool isUsablePath(const char* path) {
    return path[0] != '\0' && std::memchr(path, '\0', kPathField) != nullptr;
}

}  // namespace
}  // namespace hrx

using namespace hrx;

extern "C" int32_t HRXAPI HRXInitHandle(HRXDEVICE* device) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    device->hDevice = nullptr;
    device->overlapped.hEvent = nullptr;
    device->wdtNextAccess = millisecondClock();
    return HRX_OK;
}

extern "C" int32_t HRXAPI HRXOpen(HRXDEVICE* device, HRXBOARDID* board, uint32_t deviceKind,
                                  uint16_t deviceNo, uint16_t portCode) {
    if (device == nullptr || board == nullptr) return HRXERR_NULL_POINTER;
    device->hDevice = nullptr;
    if (!isSupportedOs()) return HRXERR_UNSUPPORTED_OS;

    DevicePath path;
    std::memset(path.text, 0, sizeof path.text);
    const bool usable = isUsablePath(board->path);
    if (usable) copyPath(path.text, board->path);

    if (deviceKind >= contract::kDeviceKindCount) return HRXERR_UNRECOGNISED_DEVICECODE;
    const contract::DeviceKindName& kind = contract::kDeviceKinds[deviceKind];
    path.text[kDeviceKindAt] = kind.code[0];
    path.text[kDeviceKindAt + 1] = kind.code[1];
    const char port = contract::portCharacter(kind, portCode);
    if (port == 0) return HRXERR_UNRECOGNISED_PORTCODE;
    path.text[kChannelAt] = port;
    if (deviceNo > 9) return HRXERR_INVALID_DEVICE_NUMBER;
    path.text[kDeviceNumberAt] = static_cast<char>('0' + deviceNo);
    if (!usable) return HRXERR_UNRECOGNISED_DEVICE;

    HANDLE handle = os::createFile(path.text, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return HRXERR_UNRECOGNISED_DEVICE;
    device->hDevice = handle;
    device->deviceCode = kind.deviceCode;
    device->boardType = board->boardType;
    device->portCode = portCode;
    return prepareEvent(device->overlapped);
}

extern "C" int32_t HRXAPI HRXClose(HRXDEVICE* device) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    int32_t result = HRX_OK;
    const HANDLE closedDevice = device->hDevice;
    const HANDLE closedEvent = device->overlapped.hEvent;
    if (closedDevice != nullptr) {
        if (!os::closeHandle(closedDevice)) result = HRXERR_FAILEDCLOSE;
        device->hDevice = nullptr;
    }
    if (closedEvent != nullptr) {
        if (!os::closeHandle(closedEvent)) result = HRXERR_FAILEDCLOSE;
        device->overlapped.hEvent = nullptr;
    }
    // The closed device has abandoned whatever was outstanding on it, so no reply can reach
    // the record's reply area any more (and the record holds neither handle, even after a
    // failed close).
    releaseReplyArea(closedDevice);
    releaseReplyArea(closedEvent);
    return result;
}

extern "C" int32_t HRXAPI HRXWait(HRXDEVICE* device, uint32_t milliseconds) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    // A request the driver completed with an error returns what its operation returns for a
    // request the driver refuses: the operation kept that when the request went pending.
    return waitForRequest(*device, milliseconds);
}

extern "C" int32_t HRXAPI HRXGetLastError(HRXDEVICE* device, uint32_t* error) {
    if (device == nullptr || error == nullptr) return HRXERR_NULL_POINTER;
    *error = device->lastError;
    return HRX_OK;
}
