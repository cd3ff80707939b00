// The nine OS calls of the core, made through one table that the platform linked in keeps. An
// entry is null for the function of the call's own name (kernel32's on Windows, the POSIX
// platform's elsewhere), or holds the function that stands in for it: a Windows DLL that
// carries its board driver inside serves its device calls itself, and a test harness may
// override any entry (tests/support/os_harness.h) to count calls, make them fail or move the
// clock, as SQLite's test harness overrides its system calls. The core calls the wrappers below
// and nothing else of the OS, so one core serves every build.
#pragma once

#include <atomic>

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/win32_api.h"
#endif

namespace hrx::os {

#if defined(_WIN32)
using SecurityAttributes = LPSECURITY_ATTRIBUTES;
#else
using SecurityAttributes = void*;
#endif

// One entry per call, of the Win32 function's own type. The table is read with relaxed loads,
// which cost what a plain load costs; an entry is set before the calls it is meant for.
struct CallTable {
    std::atomic<decltype(&::CreateFileA)> createFile;
    std::atomic<decltype(&::DeviceIoControl)> deviceIoControl;
    std::atomic<decltype(&::CloseHandle)> closeHandle;
    std::atomic<decltype(&::CreateEventA)> createEvent;
    std::atomic<decltype(&::ResetEvent)> resetEvent;
    std::atomic<decltype(&::WaitForSingleObject)> waitForSingleObject;
    std::atomic<decltype(&::GetLastError)> getLastError;
    std::atomic<decltype(&::GetVersionExA)> getVersionEx;
    std::atomic<decltype(&::GetSystemTimeAsFileTime)> getSystemTimeAsFileTime;
};

// Defined by the platform: platform/call_table.cpp, every entry null; a Windows DLL with its
// driver inside defines its own.
extern CallTable gCalls;

constexpr std::memory_order kTableOrder = std::memory_order_relaxed;

// Calls the function in `entry`, or `kOwn` (the function of the global name) where it holds
// none: a direct call, which an optimiser that sees the platform (the Linux library is optimised
// across its files) compiles in place, so that the table costs one load and one test.
template <auto kOwn, typename Entry, typename... Args>
inline auto callEntry(const Entry& entry, Args... args) {
    const auto replacement = entry.load(kTableOrder);
    if (__builtin_expect(replacement != nullptr, 0)) return replacement(args...);
    return kOwn(args...);
}

inline HANDLE createFile(const char* name, DWORD access, DWORD shareMode,
                         SecurityAttributes security, DWORD disposition, DWORD flags,
                         HANDLE templateFile) {
    return callEntry<&::CreateFileA>(gCalls.createFile, name, access, shareMode, security,
                                     disposition, flags, templateFile);
}
inline BOOL deviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out,
                            DWORD outSize, DWORD* returned, OVERLAPPED* overlapped) {
    return callEntry<&::DeviceIoControl>(gCalls.deviceIoControl, device, code, in, inSize, out,
                                         outSize, returned, overlapped);
}
inline BOOL closeHandle(HANDLE handle) {
    return callEntry<&::CloseHandle>(gCalls.closeHandle, handle);
}
inline HANDLE createEvent(SecurityAttributes security, BOOL manualReset, BOOL initialState,
                          const char* name) {
    return callEntry<&::CreateEventA>(gCalls.createEvent, security, manualReset, initialState,
                                      name);
}
inline BOOL resetEvent(HANDLE event) {
    return callEntry<&::ResetEvent>(gCalls.resetEvent, event);
}
inline DWORD waitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return callEntry<&::WaitForSingleObject>(gCalls.waitForSingleObject, handle, milliseconds);
}
inline DWORD getLastError() {
    return callEntry<&::GetLastError>(gCalls.getLastError);
}
inline BOOL getVersionEx(OSVERSIONINFOA* info) {
    return callEntry<&::GetVersionExA>(gCalls.getVersionEx, info);
}
inline void getSystemTimeAsFileTime(FILETIME* now) {
    callEntry<&::GetSystemTimeAsFileTime>(gCalls.getSystemTimeAsFileTime, now);
}

}  // namespace hrx::os
