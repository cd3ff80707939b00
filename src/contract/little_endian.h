// Little-endian fields of requests, replies and the service's frames, read and written byte by
// byte (so any alignment will do), and the buffer addresses that two requests carry: the low
// half in the documented word, and on builds with wider pointers the high half after the
// documented layout (include/hrxioctl.h gives the offsets).
#pragma once

#include <cstddef>
#include <cstdint>

namespace hrx::contract {

template <typename T>
inline T loadLe(const void* at) {
    const auto* p = static_cast<const uint8_t*>(at);
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        v = static_cast<T>(v | static_cast<T>(p[i]) << (8 * i));
    return v;
}

template <typename T>
inline void storeLe(void* at, T v) {
    auto* p = static_cast<uint8_t*>(at);
    for (std::size_t i = 0; i < sizeof(T); ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint16_t readLe16(const void* at) {
    return loadLe<uint16_t>(at);
}
inline uint32_t readLe32(const void* at) {
    return loadLe<uint32_t>(at);
}
inline uint64_t readLe64(const void* at) {
    return loadLe<uint64_t>(at);
}
inline void writeLe16(void* at, uint16_t v) {
    storeLe(at, v);
}
inline void writeLe32(void* at, uint32_t v) {
    storeLe(at, v);
}
inline void writeLe64(void* at, uint64_t v) {
    storeLe(at, v);
}

// Whether a buffer address in a request has its high half after the documented layout.
constexpr bool kAddressHasHighHalf = sizeof(void*) > 4;

// The buffer address of a request: its low half at `lowAt`, and on builds with wider pointers
// its high half at `highAt`.
inline uint64_t readRequestAddress(const void* request, std::size_t lowAt, std::size_t highAt) {
    const auto* p = static_cast<const uint8_t*>(request);
    uint64_t address = readLe32(p + lowAt);
    if (kAddressHasHighHalf) address |= static_cast<uint64_t>(readLe32(p + highAt)) << 32;
    return address;
}

inline void writeRequestAddress(void* request, std::size_t lowAt, std::size_t highAt,
                                uint64_t address) {
    auto* p = static_cast<uint8_t*>(request);
    writeLe32(p + lowAt, static_cast<uint32_t>(address));
    if (kAddressHasHighHalf) writeLe32(p + highAt, static_cast<uint32_t>(address >> 32));
}

}  // namespace hrx::contract
