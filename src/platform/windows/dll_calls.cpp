// The OS calls of a DLL that carries its board driver inside (the simulated boards): the five
// device calls served by the OS-neutral device namespace, handle table and clock, kernel32 for
// everything else; and what the neutral part asks of the OS, its last error and the events of
// its requests, from kernel32.
//
// Where this platform has to choose, callers see:
// - Device handles have bit 30 set (handles::decode in platform/neutral/internal.h) and are
//   never kernel handles. The DLL's CloseHandle closes either kind; kernel32's CloseHandle of a
//   device handle fails with ERROR_INVALID_HANDLE and closes nothing.
// - A pending request keeps a duplicate of its OVERLAPPED event until it completes, as the
//   kernel keeps a reference: a caller that closes its event early never has another object
//   set in its place.
#include "platform/neutral/internal.h"
#include "platform/os_calls.h"

namespace hrx::neutral {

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

}  // namespace hrx::neutral

namespace hrx::windows {
namespace {

using namespace hrx::neutral;

// The simulated devices are the only files: access, security, disposition and template do not
// apply.
HANDLE WINAPI createFile(LPCSTR name, DWORD, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD,
                         DWORD flags, HANDLE) {
    return openDevice(name, shareMode, flags);
}

BOOL WINAPI deviceIoControl(HANDLE device, DWORD code, LPVOID in, DWORD inSize, LPVOID out,
                            DWORD outSize, LPDWORD returned, LPOVERLAPPED overlapped) {
    return controlDevice(device, code, in, inSize, out, outSize, returned, overlapped);
}

// Either kind of handle: the DLL's devices, or kernel32's objects.
BOOL WINAPI closeHandle(HANDLE handle) {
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

// Tells the drivers that asked that the caller waits (under virtual time the simulator runs its
// clock up to the completion), then waits with kernel32.
DWORD WINAPI waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    notifyCallerWaits(handle, milliseconds);
    return ::WaitForSingleObject(handle, milliseconds);
}

// The wall clock, or the clock a driver lent (virtual time).
void WINAPI getSystemTimeAsFileTime(LPFILETIME now) {
    const uint64_t value = clockFileTime();
    if (!now) return;
    now->dwLowDateTime = static_cast<DWORD>(value);
    now->dwHighDateTime = static_cast<DWORD>(value >> 32);
}

}  // namespace
}  // namespace hrx::windows

namespace hrx::os {

// The device calls are the DLL's own; the events, the waits' end, the last error and the
// version are kernel32's.
CallTable gCalls = {&windows::createFile,
                    &windows::deviceIoControl,
                    &windows::closeHandle,
                    nullptr,
                    nullptr,
                    &windows::waitForSingleObject,
                    nullptr,
                    nullptr,
                    &windows::getSystemTimeAsFileTime};

}  // namespace hrx::os
