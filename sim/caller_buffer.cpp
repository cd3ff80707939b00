// The caller's memory that a request names by address.
#include "caller_buffer.h"

#include <cstdio>
#include <cstring>

#include "contract/little_endian.h"
#include "wire_format.h"

namespace hrx::sim {

uintptr_t requestAddress(const uint8_t* in, DWORD low, DWORD high) {
    return static_cast<uintptr_t>(contract::readRequestAddress(in, low, high));
}

// Whether `size` bytes at `address` can be read and written: the range must lie in mappings of
// the process that allow both (on Linux, from /proc/self/maps; elsewhere the caller is
// trusted). Looking the address up never touches the memory, so an address that is not there
// is refused instead of faulting.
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

uint8_t* callerBuffer(uintptr_t address) {
    if (address < 0x10000) return nullptr;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(address);
    return accessible(buffer, 8) ? buffer : nullptr;
}

bool callerDataAccessible(uint8_t* buffer, uint64_t bytes) {
    return accessible(buffer + 8, bytes);
}

uint32_t bufferSize(const uint8_t* buffer) {
    return readLe32(buffer);
}

void storeCount(uint8_t* buffer, uint32_t count) {
    uint8_t* field = buffer + 4;
    if (reinterpret_cast<uintptr_t>(field) % alignof(uint32_t) == 0) {
        __atomic_store_n(reinterpret_cast<uint32_t*>(field), count, __ATOMIC_RELEASE);
    } else {
        uint8_t bytes[4];
        writeLe32(bytes, count);
        std::memcpy(field, bytes, 4);
    }
}

}  // namespace hrx::sim
