// The nine OS calls the core makes, declared for builds outside Windows with their Win32
// names, signatures, constants and layouts (from the public Win32 documentation). On Windows the
// core includes <windows.h> instead, and so does whatever includes this header there (a driver
// built into a Windows DLL). src/platform/posix implements them.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else

#include <stdint.h>

// HANDLE, DWORD, BOOL and OVERLAPPED, which the public records carry, are declared once, there.
#include "hrxdll32.h"
// The Win32 error numbers of the platforms and the drivers.
#include "contract/win32_errors.h"

typedef struct _OSVERSIONINFOA { /* 148 bytes */
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    char szCSDVersion[128];
} OSVERSIONINFOA;

typedef struct _FILETIME { /* 100 ns units since 1601-01-01 */
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
} FILETIME;

#define TRUE 1
#define FALSE 0
#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u
#define FILE_FLAG_OVERLAPPED 0x40000000u
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)
#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0u
#define WAIT_TIMEOUT 258u
#define WAIT_FAILED 0xFFFFFFFFu
#define VER_PLATFORM_WIN32_WINDOWS 1u
#define VER_PLATFORM_WIN32_NT 2u

#ifdef __cplusplus
extern "C" {
#endif

HANDLE CreateFileA(const char* name, DWORD access, DWORD shareMode, void* security,
                   DWORD disposition, DWORD flags, HANDLE templateFile);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize,
                     DWORD* returned, OVERLAPPED* overlapped);
BOOL CloseHandle(HANDLE handle);
HANDLE CreateEventA(void* security, BOOL manualReset, BOOL initialState, const char* name);
BOOL ResetEvent(HANDLE event);
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);
DWORD GetLastError(void);
BOOL GetVersionExA(OSVERSIONINFOA* info);
void GetSystemTimeAsFileTime(FILETIME* now);

#ifdef __cplusplus
}
#endif

#endif /* _WIN32 */
