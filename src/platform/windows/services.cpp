// The five device services of the simulated-boards DLL, its last error, and the events of its
// requests: the device namespace, handle table and clock of the POSIX platform serve the
// device handles, kernel32 everything else.
//
// Where this platform has to choose, callers see:
// - Device handles have bit 30 set (handles::decode in platform/posix/internal.h) and are
//   never kernel handles. The DLL's CloseHandle closes either kind; kernel32's CloseHandle of a
//   device handle fails with ERROR_INVALID_HANDLE and closes nothing.
// - A pending request keeps a duplicate of its OVERLAPPED event until it completes, as the
//   kernel keeps a reference: a caller that closes its event early never has another object
//   set in its place.
#include "platform/windows/services.h"

#include "platform/posix/internal.h"

namespace hrx::posix::detail {

void setLastError(DWORD error) {
    ::SetLastError(error);
}

RequestEvent::RequestEvent(HANDLE event) : handle(event), slot(nullptr) {}

void RequestEvent::reset() const {
    if (handle) ::ResetEvent(handle);
}

void RequestEvent::signal() const {
    if (handle) ::SetEvent(handle);
}

HANDLE keepEvent(HANDLE event) {
    HANDLE kept = nullptr;
    const HANDLE self = ::GetCurrentProcess();
    if (!event || !::DuplicateHandle(self, event, self, &kept, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return kept;
}

void signalKeptEvent(HANDLE kept) {
    if (!kept) return;
    ::SetEvent(kept);
    ::CloseHandle(kept);
}

void dropKeptEvent(HANDLE kept) {
    if (kept) ::CloseHandle(kept);
}

}  // namespace hrx::posix::detail

namespace hrx::windows {

using namespace hrx::posix::detail;

// The simulated devices are the only files: access, security, disposition and template do not
// apply.
HANDLE CreateFileA(const char* name, DWORD, DWORD shareMode, void*, DWORD, DWORD flags, HANDLE) {
    return openDevice(name, shareMode, flags);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped) {
    return controlDevice(device, code, in, inSize, out, outSize, returned, overlapped);
}

BOOL CloseHandle(HANDLE handle) {
    if (!isTableHandle(handle)) return ::CloseHandle(handle);
    Kind kind = Kind::kNone;
    SlotRef closing = closeSlot(handle, &kind);
    if (!closing) {
        ::SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (kind == Kind::kDevice) closeDevice(closing.get());
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    notifyCallerWaits(handle, milliseconds);
    return ::WaitForSingleObject(handle, milliseconds);
}

void GetSystemTimeAsFileTime(FILETIME* now) {
    const uint64_t value = clockFileTime();
    if (!now) return;
    now->dwLowDateTime = static_cast<DWORD>(value);
    now->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // namespace hrx::windows
