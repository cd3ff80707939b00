// Whether the caller's memory can be read and written, on POSIX: the range must lie in mappings
// of the process that allow both (on Linux, from /proc/self/maps; elsewhere the caller is
// trusted). Looking the address up never touches the memory, so an address that is not there is
// refused instead of faulting.
#include <cstdio>

#include "platform/caller_buffer.h"

namespace hrx::driver {

bool accessible(uint8_t* address, uint64_t size) {
#ifdef __linux__
    if (size == 0) return true;
    const auto begin = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    if (size > UINT64_MAX - begin) return false;
    const uint64_t end = begin + size;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return true;
    uint64_t covered = begin;
    bool ok = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long low = 0, high = 0;
        char perms[5] = "";
        if (std::sscanf(line, "%llx-%llx %4s", &low, &high, perms) != 3) continue;
        if (high <= covered) continue;
        if (low > covered || perms[0] != 'r' || perms[1] != 'w') break;  // a gap, or read-only
        covered = high;
        if (covered >= end) {
            ok = true;
            break;
        }
    }
    std::fclose(maps);
    return ok;
#else
    (void)address;
    (void)size;
    return true;
#endif
}

}  // namespace hrx::driver
