// The nine OS calls on POSIX, over the OS-neutral handle table and device namespace: each does
// what Win32 does.
//
// Where this platform has to choose, callers see:
// - Handles are (generation << 16 | slot + 1); up to 65280 are open at once, then CreateFileA
//   and CreateEventA fail with ERROR_TOO_MANY_OPEN_FILES (4).
// - CreateEventA with a name (not null, not "") fails with ERROR_NOT_SUPPORTED (50): events are
//   never shared by name.
// - CreateFileA: a null name fails with ERROR_INVALID_PARAMETER (87). Access, security,
//   disposition and template are ignored. Sharing is all or nothing: an open with share mode 0
//   fails (32) while any other handle of the device is open, and excludes every other open.
//   Driver::open is called for every open, Driver::close when the device's last handle closes.
// - DeviceIoControl: a null buffer with a nonzero size fails with 87 before the driver is
//   reached. While a request with an OVERLAPPED block is outstanding its Internal holds
//   ERROR_IO_PENDING (997); at completion, Win32 error codes (0 for success), never NTSTATUS.
//   A refusal also stores its error in Internal. *returned is set to 0 on failure (not for
//   a request that went pending on an overlapped handle).
// - A synchronous request (no OVERLAPPED block, or a handle opened without
//   FILE_FLAG_OVERLAPPED) blocks until completeRequest; when its handle is closed or its
//   driver withdrawn meanwhile it returns FALSE with ERROR_OPERATION_ABORTED (995).
// - Requests on a handle whose driver was withdrawn (withdrawDriver) fail with
//   ERROR_DEV_NOT_EXIST (55).
// - GetVersionExA with a null pointer fails with 87, like a wrong size.
#include <cstring>

#include "platform/neutral/internal.h"

using namespace hrx::neutral;

namespace {

thread_local DWORD tLastError HRX_INITIAL_EXEC_TLS = 0;

constexpr DWORD kOsVersionInfoSize = 148;
static_assert(sizeof(OSVERSIONINFOA) == kOsVersionInfoSize, "OSVERSIONINFOA is 148 bytes");

}  // namespace

namespace hrx::neutral {
void setLastError(DWORD error) {
    tLastError = error;
}
}  // namespace hrx::neutral

namespace {

// What GetVersionExA reports.
constexpr DWORD kReportedPlatform = VER_PLATFORM_WIN32_NT;
constexpr DWORD kReportedMajor = 10;
constexpr DWORD kReportedMinor = 0;
constexpr DWORD kReportedBuild = 19045;

}  // namespace

extern "C" {

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile) {
    // Devices are the only files: access, security, disposition and template do not apply.
    (void)access;
    (void)security;
    (void)disposition;
    (void)templateFile;
    return openDevice(name, shareMode, flags);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped) {
    return controlDevice(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL CloseHandle(HANDLE handle) {
    Kind kind = Kind::kNone;
    SlotRef closing = closeSlot(handle, &kind);
    if (closing && kind == Kind::kDevice) closeDevice(closing.get());
    if (!closing) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}

HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name) {
    (void)security;
    // Named events (shared between processes) are not supported.
    if (name && name[0] != '\0') {
        setLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    Slot* slot = reserveSlot();
    if (!slot) {
        setLastError(ERROR_TOO_MANY_OPEN_FILES);
        return nullptr;
    }
    slot->event.init(manualReset != FALSE, initialState != FALSE);
    return publishSlot(slot, Kind::kEvent);
}

BOOL ResetEvent(HANDLE event) {
    Slot* slot = openEvent(event);
    if (!slot) {
        setLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    slot->event.reset();
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    notifyCallerWaits(handle, milliseconds);
    SlotRef slot = acquire(handle, Kind::kEvent);
    if (!slot) {
        setLastError(ERROR_INVALID_HANDLE);
        return WAIT_FAILED;
    }
    return slot->event.wait(milliseconds);
}

DWORD GetLastError(void) {
    return tLastError;
}

BOOL GetVersionExA(OSVERSIONINFOA* info) {
    if (!info || info->dwOSVersionInfoSize != kOsVersionInfoSize) {
        setLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwPlatformId = kReportedPlatform;
    info->dwMajorVersion = kReportedMajor;
    info->dwMinorVersion = kReportedMinor;
    info->dwBuildNumber = kReportedBuild;
    std::memset(info->szCSDVersion, 0, sizeof info->szCSDVersion);
    return TRUE;
}

void GetSystemTimeAsFileTime(FILETIME* now) {
    const uint64_t value = clockFileTime();
    if (!now) return;
    now->dwLowDateTime = static_cast<DWORD>(value);
    now->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // extern "C"
