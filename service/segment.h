// Shared buffers of block transfers: a memory file the client makes, fills and seals against
// shrinking, passed to the service as a descriptor. The service's simulated board writes (or
// reads) its samples there, and the client copies them into the caller's HRXBUFFER as `count`
// grows: nothing is copied sample by sample through the socket.
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/transport.h"

namespace hrx::service {

// Every segment is at least the 8-byte HRXBUFFER header; none is larger than this.
constexpr std::size_t kMaxSegmentBytes = std::size_t{1} << 30;

class Segment {
public:
    Segment() = default;
    Segment(Segment&& other) noexcept;
    Segment& operator=(Segment&& other) noexcept;
    Segment(const Segment&) = delete;
    Segment& operator=(const Segment&) = delete;
    ~Segment();

    // A new segment of `size` bytes (zero-filled), mapped for reading and writing, that cannot
    // shrink or grow. Empty on failure (errno).
    static Segment create(std::size_t size);
    // Maps a segment a peer sent: it must be a sealed memory file of at least `minimum` and at
    // most kMaxSegmentBytes bytes, so that nothing the peer does later makes an access fault.
    // Empty (and the descriptor closed) when it is not.
    static Segment adopt(Fd fd, std::size_t minimum, const char** why);

    explicit operator bool() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }
    int fd() const { return fd_.get(); }
    // The descriptor is no longer needed once both sides have mapped the segment.
    void dropFd() { fd_.reset(); }

private:
    Segment(Fd fd, uint8_t* data, std::size_t size)
        : fd_(std::move(fd)), data_(data), size_(size) {}
    Fd fd_;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

// The `count` word of an HRXBUFFER header at `buffer`, read or written as the writer on the
// other side does (an atomic word where it is aligned).
uint32_t loadCount(const uint8_t* buffer);
void storeBufferCount(uint8_t* buffer, uint32_t count);

}  // namespace hrx::service
