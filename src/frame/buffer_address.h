// How a buffer's address travels inside a block request: the documented 32-bit field holds the
// address's low half, and on builds with wider pointers the high half follows the documented
// layout (the driver reads both back the same way).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/request.h"

namespace hrx {

constexpr bool kAddressHasHighHalf = sizeof(void*) > 4;

// Writes `address` (null: 0) into the request: low half at `lowOffset`, and on builds with
// 64-bit pointers the high half at `highOffset`.
inline void writeBufferAddress(uint8_t* request, std::size_t lowOffset, std::size_t highOffset,
                               const void* address) {
    const uint64_t value = reinterpret_cast<uintptr_t>(address);
    writeWord(request + lowOffset, static_cast<uint32_t>(value));
    if (kAddressHasHighHalf) writeWord(request + highOffset, static_cast<uint32_t>(value >> 32));
}

}  // namespace hrx
