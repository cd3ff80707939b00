// The caller's memory that a request names by address.
#include "platform/caller_buffer.h"

#include <cstring>

#include "contract/little_endian.h"

namespace hrx::driver {

using contract::readLe32;
using contract::writeLe32;

uintptr_t requestAddress(const uint8_t* in, DWORD low, DWORD high) {
    return static_cast<uintptr_t>(contract::readRequestAddress(in, low, high));
}

uint8_t* callerBuffer(uintptr_t address) {
    if (address < 0x10000) return nullptr;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(address);
    // These 8 bytes are just the size and count words, so the data area needs its own
    // callerDataAccessible check before it is used.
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
        // Release order makes data written before this call visible to a thread that reads the new
        // count with acquire.
        __atomic_store_n(reinterpret_cast<uint32_t*>(field), count, __ATOMIC_RELEASE);
    } else {
        // A buffer at 0x20002 has its count at 0x20006, not a multiple of 4, so a plain copy
        // replaces the atomic store.
        uint8_t bytes[4];
        writeLe32(bytes, count);
        std::memcpy(field, bytes, 4);
    }
}

}  // namespace hrx::driver
