// The overlapped request every family issues on an HRXDEVICE, and the synchronous request.
#include "frame/request.h"

#include <cstring>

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

// Leaves lastError untouched on failure, so the OS error can only be had from GetLastError.
int32_t resetDeviceEvent(HRXDEVICE& device) {
    return ResetEvent(device.overlapped.hEvent) ? HRX_OK : HRXERR_FAILED_RESET_OVERLAP;
}

// The steps run in a fixed order: reset, issue, then sort the error. A request that completes at
// once leaves lastError with its earlier value.
RequestOutcome sendOverlapped(HRXDEVICE& device, const RequestRules& rules, const void* in,
                              DWORD inSize, void* out, DWORD outSize) {
    // The flag is tested first, so without it ResetEvent is not called at all. A failed reset
    // returns before the driver is asked, so no request is left outstanding.
    if (rules.has(kResetsEvent) && !ResetEvent(device.overlapped.hEvent)) {
        if (rules.has(kStoresResetError)) device.lastError = GetLastError();
        return {false, false, HRXERR_FAILED_RESET_OVERLAP};
    }
    DWORD returned = 0;  // never read: the operations know their reply sizes
    if (DeviceIoControl(device.hDevice, rules.code, const_cast<void*>(in), inSize, out, outSize,
                        &returned, &device.overlapped)) {
        return {true, true, HRX_OK};
    }
    // Read at once, before another OS call can overwrite it. A pending request also passes here,
    // so lastError then holds ERROR_IO_PENDING (997) although nothing has failed.
    device.lastError = GetLastError();
    if (device.lastError == ERROR_IO_PENDING) {
        // The driver may still write to `out` and the OVERLAPPED block after this return, so both
        // must stay valid until the request completes.
        if (!rules.has(kWaits)) return {false, false, HRX_IO_PENDING};
        const int32_t waited = HRXWait(&device, INFINITE);
        if (waited == HRX_OK) return {true, false, HRX_OK};
        if (rules.has(kStoresWaitError)) device.lastError = GetLastError();
        return {false, false, waited};
    }
    // Without kMapsNotMapped this error falls through to the operation's own failure code.
    if (device.lastError == ERROR_GENERIC_NOT_MAPPED && rules.has(kMapsNotMapped)) {
        return {false, false, HRXERR_INVALID_IO_DIRECTION};
    }
    return {false, false, rules.failureCode};
}

bool sendSynchronous(HANDLE handle, DWORD code, const void* in, DWORD inSize, void* out,
                     DWORD outSize) {
    // DeviceIoControl requires a place for the byte count when it gets no OVERLAPPED block, even
    // though the count is not used here.
    DWORD returned = 0;
    return DeviceIoControl(handle, code, const_cast<void*>(in), inSize, out, outSize, &returned,
                           nullptr) != FALSE;
}

// Reads byte by byte, so `bytes` needs no alignment: 78 56 34 12 gives 0x12345678. Each byte is
// widened before its shift, since a top byte of 0x80 or more would not fit a signed int.
uint32_t readWord(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
}

uint16_t readHalf(const void* bytes) {
    const auto* b = static_cast<const uint8_t*>(bytes);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

// The casts keep the low eight bits of each shifted value, so 0x12345678 is stored as 78 56 34 12,
// which readWord turns back.
void writeWord(void* bytes, uint32_t value) {
    auto* b = static_cast<uint8_t*>(bytes);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
    b[2] = static_cast<uint8_t>(value >> 16);
    b[3] = static_cast<uint8_t>(value >> 24);
}

void writeHalf(void* bytes, uint16_t value) {
    auto* b = static_cast<uint8_t*>(bytes);
    b[0] = static_cast<uint8_t>(value);
    b[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace hrx
