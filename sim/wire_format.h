// Little-endian reads and writes of request and reply fields.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "contract/little_endian.h"

namespace hrx::sim {

using Bytes = std::vector<uint8_t>;

using contract::readLe16;
using contract::readLe32;
using contract::writeLe16;
using contract::writeLe32;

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
