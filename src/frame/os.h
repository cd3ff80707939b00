// The OS services of the core: the real Win32 ones on Windows, the project's own elsewhere.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/win32_api.h"
#endif
