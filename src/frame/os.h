// The OS services of the core: the real Win32 ones on Windows, the project's own elsewhere. In
// the simulated-boards DLL the device services, the waits and the clock go to the platform that
// hosts the driver inside the DLL first, which passes kernel handles on to kernel32.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#if defined(HRX_SIMULATED_BOARDS)
#include "platform/windows/services.h"
#define CreateFileA ::hrx::windows::CreateFileA
#define DeviceIoControl ::hrx::windows::DeviceIoControl
#define CloseHandle ::hrx::windows::CloseHandle
#define WaitForSingleObject ::hrx::windows::WaitForSingleObject
#define GetSystemTimeAsFileTime ::hrx::windows::GetSystemTimeAsFileTime
#endif
#else
#include "platform/win32_api.h"
#endif
