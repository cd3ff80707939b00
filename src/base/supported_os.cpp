// The operating-system gate.
#include "base/supported_os.h"

#include <cstring>

#include "platform/os_calls.h"

namespace hrx {

bool isSupportedOs() {
    OSVERSIONINFOA info;
    std::memset(&info, 0, sizeof info);
    info.dwOSVersionInfoSize = sizeof info;
    static_assert(sizeof(OSVERSIONINFOA) == 148, "the version record the OS expects");
    if (!os::getVersionEx(&info)) return false;
    switch (info.dwPlatformId) {
        case VER_PLATFORM_WIN32_NT:
            return true;
        case VER_PLATFORM_WIN32_WINDOWS:
            return info.dwMajorVersion > 4 || (info.dwMajorVersion == 4 && info.dwMinorVersion > 0);
        default:
            return false;
    }
}

}  // namespace hrx
