// The device services of a DLL whose board driver lives inside it (the simulated boards). The
// core's calls of these five services come here instead of kernel32 (frame/os.h renames them;
// the platform's own files call kernel32's by their global names):
// each serves the device handles of the DLL's device namespace itself and passes every other
// handle to kernel32, so that completion events, waits and last errors are kernel32's own.
#pragma once

#include <windows.h>

namespace hrx::windows {

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE handle);
// Tells the drivers that asked that the caller waits (under virtual time the simulator runs its
// clock up to the completion), then waits with kernel32.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
// The wall clock, or the clock a driver lent (virtual time).
void GetSystemTimeAsFileTime(FILETIME* now);

}  // namespace hrx::windows
