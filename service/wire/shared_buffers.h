// The two requests that carry the caller's HRXBUFFER addresses (block acquisition, pacer block
// I/O) cross to the service with each buffer in a shared segment. The client places the
// caller's buffers in segments and copies between them as `count` grows; the service points
// the request's address fields at its own mapping of the segments. No address that a client
// sends is ever used by the service.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "service/wire/protocol.h"
#include "service/wire/segment.h"
#include "service/wire/transport.h"

namespace hrx::service {

// Where a request's buffer addresses are: the documented 32-bit field and, with 64-bit
// pointers, the high half after the layout.
struct BufferField {
    uint32_t low;
    uint32_t high;
};
// The request's buffer fields (none for other codes) and the data bytes each buffer needs
// from the request alone (block: 2 x samples; pacer: byteCount). Both from a request at least
// as long as its layout; otherwise none.
int bufferFields(uint32_t code, const uint8_t* in, std::size_t inSize,
                 std::array<BufferField, kMaxSegments>* fields, uint64_t* dataBytes, bool* toPort);
inline int bufferFields(uint32_t code, const Bytes& in,
                        std::array<BufferField, kMaxSegments>* fields, uint64_t* dataBytes,
                        bool* toPort) {
    return bufferFields(code, in.data(), in.size(), fields, dataBytes, toPort);
}

// Data bytes per unit of a buffer's `count`: 2 for block acquisition (count is in samples),
// 1 for pacer block I/O (count is in bytes).
uint32_t countUnitBytes(uint32_t code);

uint64_t readAddress(const uint8_t* in, const BufferField& field);
inline uint64_t readAddress(const Bytes& in, const BufferField& field) {
    return readAddress(in.data(), field);
}
void writeAddress(Bytes& in, const BufferField& field, uint64_t address);

// ---- The service's side --------------------------------------------------------------------

struct PlacedBuffers {
    std::array<Segment, kMaxSegments> segments;
    // A buffer whose segment is shorter than its transfer: the board sees a header announcing
    // no room (it answers that the buffer is too small), never the segment.
    std::array<std::array<uint8_t, 16>, kMaxSegments> emptyHeader{};
    std::array<uint8_t*, kMaxSegments> views{};  // what the board was given
    std::array<uint32_t, kMaxSegments> lastCount{};
    uint64_t mappedBytes() const;
    // True when a `count` the board writes changed since the last call.
    bool countsChanged();
};

// Points the request's buffer fields at the segments that `shared` says came with it (taken
// from `fds`, in order; mapped through `cache` when given). Returns an empty string, or what
// makes the frame malformed.
std::string placeSharedBuffers(uint32_t code, Bytes& in, uint8_t shared, std::deque<Fd>& fds,
                               PlacedBuffers* placed, SegmentCache* cache = nullptr);

// ---- The client's side ---------------------------------------------------------------------

// A transfer's buffers as the client keeps them: the caller's HRXBUFFER and its segment.
class ClientTransfer {
public:
    struct Buffer {
        uint8_t* caller = nullptr;  // the caller's HRXBUFFER
        Segment segment;
        uint32_t dataBytes = 0;  // the data area the board may use
        uint32_t copied = 0;     // data bytes the caller has, in the current pass
    };
    std::array<Buffer, kMaxSegments> buffers;
    int count = 0;
    bool toPort = false;     // the board reads the buffers (pacer output)
    uint32_t unitBytes = 1;  // data bytes per unit of `count`

    // Brings the caller's buffers up to date with what the board did: new data and `count`
    // (a board that reads the buffers: only `count`). Safe to call from any thread.
    void pull();
    // Gives the board the caller's latest output data (for a transfer to a port).
    void push();
    // Takes the segments out, for another transfer once the board is done with them: later
    // pulls and pushes find none.
    std::array<Segment, kMaxSegments> release();

private:
    std::mutex mutex_;
};

}  // namespace hrx::service
