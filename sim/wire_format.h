// Little-endian reads and writes of request and reply fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

namespace hrx::sim {

using Bytes = std::vector<uint8_t>;

inline uint16_t readLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
inline uint32_t readLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void writeLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}
inline void writeLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A reply of `size` zero bytes that the handlers fill field by field.
struct Reply {
    Bytes bytes;
    explicit Reply(std::size_t size) : bytes(size, 0) {}
    Reply& u16(std::size_t offset, uint16_t v) {
        writeLe16(bytes.data() + offset, v);
        return *this;
    }
    Reply& u32(std::size_t offset, uint32_t v) {
        writeLe32(bytes.data() + offset, v);
        return *this;
    }
    Reply& u8(std::size_t offset, uint8_t v) {
        bytes[offset] = v;
        return *this;
    }
};

// A reply that is one 32-bit status word.
inline Bytes statusReply(uint32_t status) {
    return Reply(4).u32(0, status).bytes;
}

}  // namespace hrx::sim
