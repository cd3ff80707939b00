// Shared buffers of block transfers: a memory file the client makes, fills and seals against
// shrinking, passed to the service as a descriptor. The service's simulated board writes (or
// reads) its samples there, and the client copies them into the caller's HRXBUFFER as `count`
// grows: nothing is copied sample by sample through the socket.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "service/wire/transport.h"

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
    // Lets the memory file go while the addresses stay valid: its mapping is replaced by
    // private zero-filled pages, which whoever still writes there writes into. Such a segment
    // is never used again for another transfer.
    void detach();

    // The memory file behind a segment that was adopted (0 for one created here).
    bool sameFile(dev_t dev, ino_t ino) const { return ino_ != 0 && dev_ == dev && ino_ == ino; }

private:
    friend class SegmentCache;
    // Maps a descriptor adopt() has examined (`size` bytes, file `dev`/`ino`).
    static Segment map(Fd fd, std::size_t size, dev_t dev, ino_t ino, const char** why);
    Segment(Fd fd, uint8_t* data, std::size_t size)
        : fd_(std::move(fd)), data_(data), size_(size) {}
    Fd fd_;
    uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

// The segments a peer sent for transfers that have ended, kept mapped: when the peer sends
// one of them again (the same memory file, checked as adopt() checks any), its mapping is used
// as it is, with the pages the last transfer touched in place.
class SegmentCache {
public:
    explicit SegmentCache(std::size_t maxSegments = 4, uint64_t maxBytes = uint64_t{1} << 32)
        : maxSegments_(maxSegments), maxBytes_(maxBytes) {}
    // As Segment::adopt, from a kept mapping of the same file when there is one.
    Segment adopt(Fd fd, std::size_t minimum, const char** why);
    // Keeps `segment` (the oldest kept go first when there are too many).
    void keep(Segment segment);
    void clear() { kept_.clear(); }
    std::size_t size() const { return kept_.size(); }

private:
    std::size_t maxSegments_;
    uint64_t maxBytes_;
    std::vector<Segment> kept_;  // oldest first
};

// The `count` word of an HRXBUFFER header at `buffer`, read or written as the writer on the
// other side does (an atomic word where it is aligned).
uint32_t loadCount(const uint8_t* buffer);
void storeBufferCount(uint8_t* buffer, uint32_t count);

}  // namespace hrx::service
