// Port reads and writes and single-bit writes: each is one overlapped request on a port device
// (8255 port, isolated port or relay group) that returns at once or with HRX_IO_PENDING.
#include <cstdint>

#include "base/request.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace {

// Every port request maps ERROR_GENERIC_NOT_MAPPED (the driver refusing the port's present
// direction) to 98 and leaves a pending request to the caller's HRXWait.
constexpr hrx::RequestRules portRules(DWORD code, int32_t failureCode, uint32_t moreFlags) {
    return hrx::requestRules(code, failureCode,
                             hrx::kMapsNotMapped | hrx::kResetsEvent | moreFlags);
}

constexpr hrx::RequestRules kReadPortRules =
    portRules(IOCTL_HRX_READ_PORT, HRXERR_READPORT_FAILED, 0);
constexpr hrx::RequestRules kWritePortRules =
    portRules(IOCTL_HRX_WRITE_PORT, HRXERR_WRITEPORT_FAILED, hrx::kStoresResetError);
constexpr hrx::RequestRules kWritePort16Rules =
    portRules(IOCTL_HRX_WRITE_PORT, HRXERR_WRITEPORT_FAILED, 0);
constexpr hrx::RequestRules kWriteBitRules =
    portRules(IOCTL_HRX_WRITE_BIT, HRXERR_WRITEBIT_FAILED, 0);

// The driver writes a read's value straight into the caller's destination, at once or when a
// pending read completes.
int32_t readPort(HRXDEVICE* device, void* value, DWORD width) {
    if (device == nullptr || value == nullptr) return HRXERR_NULL_POINTER;
    return hrx::sendOverlapped(*device, kReadPortRules, nullptr, 0, value, width).status;
}

// The reply word lands in the record's reply area, which outlives a write that goes pending.
// The area is cleared first: it may hold an older request's reply, and a driver that completes
// the write at once with fewer than four bytes must not hand that back as this write's status
// (the missing high bytes read as 0).
int32_t writePort(HRXDEVICE* device, const hrx::RequestRules& rules, const uint8_t* request,
                  DWORD requestSize) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return rules.failureCode;
    hrx::contract::writeLe32(reply, 0);
    const hrx::RequestOutcome outcome =
        hrx::sendOverlapped(*device, rules, request, requestSize, reply, 4);
    if (!outcome.completed) return outcome.status;
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}

// The bit bounds that depend on the device: relay group C has no bits the library writes,
// relay group A and isolated ports A and B have 8, everything else 16.
int32_t checkBitForDevice(const HRXDEVICE& device, uint8_t bitNo) {
    if (device.deviceCode == HRX_DEVCODE_RELAY) {
        if (device.portCode != 0) return HRXERR_NOT_DIGITAL_OUTPUT;
        if (bitNo > 7) return HRXERR_INVALID_BITNO;
    }
    if (device.deviceCode == HRX_DEVCODE_ISOPORT && device.portCode <= 1 && bitNo > 7) {
        return HRXERR_INVALID_BITNO;
    }
    return HRX_OK;
}

}  // namespace

// A port request is a control loop's: each operation has the whole way to the driver and back
// inlined, so that what its arguments fix (the rules, the sizes) is decided when it is built.
#if defined(__GNUC__)
#define HRX_FLAT __attribute__((flatten))
#else
#define HRX_FLAT
#endif

extern "C" HRX_FLAT int32_t HRXAPI HRXReadPort(HRXDEVICE* device, uint8_t* value) {
    return readPort(device, value, 1);
}

extern "C" HRX_FLAT int32_t HRXAPI HRXReadPort16(HRXDEVICE* device, uint16_t* value) {
    return readPort(device, value, 2);
}

extern "C" HRX_FLAT int32_t HRXAPI HRXWritePort(HRXDEVICE* device, uint8_t value) {
    return writePort(device, kWritePortRules, &value, 1);
}

extern "C" HRX_FLAT int32_t HRXAPI HRXWritePort16(HRXDEVICE* device, uint16_t value) {
    uint8_t request[2];
    hrx::contract::writeLe16(request, value);
    return writePort(device, kWritePort16Rules, request, 2);
}

extern "C" HRX_FLAT int32_t HRXAPI HRXWriteBit(HRXDEVICE* device, uint8_t bitNo, uint8_t value) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    if (bitNo > 15) return HRXERR_INVALID_BITNO;
    if (value > 1) return HRXERR_INVALID_BITSET;
    if (const int32_t status = checkBitForDevice(*device, bitNo); status != HRX_OK) return status;
    const uint8_t request[2] = {bitNo, value};
    const hrx::RequestOutcome outcome =
        hrx::sendOverlapped(*device, kWriteBitRules, request, 2, nullptr, 0);
    return outcome.completed ? HRX_OK : outcome.status;
}
