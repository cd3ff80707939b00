// Shared buffers of the block transfers.
#include "service/wire/shared_buffers.h"

#include <algorithm>
#include <cstring>

#include "contract/little_endian.h"
#include "hrxioctl.h"
#include "hrxsim.h"

namespace hrx::service {

// Points the buffer addresses of the two block requests at shared segments, and copies between
// those segments and the caller's memory. bufferFields() finds the address fields and data size by
// request code; placeSharedBuffers() uses them to map each announced descriptor and write the
// mapping's address into the request. On the client's side push() copies output data in, pull()
// brings new data and counts out, and release() takes the segments away from both, all under one
// mutex.
int bufferFields(uint32_t code, const uint8_t* in, std::size_t inSize,
                 std::array<BufferField, kMaxSegments>* fields, uint64_t* dataBytes, bool* toPort) {
    *toPort = false;
    // The product is 64-bit: 0x80000000 samples give 4294967296 bytes, where 32 bits would wrap to
    // 0 and let a tiny segment pass as long enough.
    if (code == IOCTL_HRX_READ_BLOCK_AIN && inSize >= HRX_BLOCK_AIN_REQUEST_SIZE) {
        (*fields)[0] = {HRX_BLOCK_AIN_BUFFER_AT, HRX_BLOCK_AIN_BUFFER_HIGH_AT};
        *dataBytes = 2ull * contract::readLe32(in + HRX_BLOCK_AIN_SAMPLES_AT);
        return 1;
    }
    if (code == IOCTL_HRX_ADD_PACER_BLOCKIO && inSize >= HRX_PACER_BLOCKIO_REQUEST_SIZE) {
        (*fields)[0] = {HRX_PACER_BLOCKIO_FIRST_AT, HRX_PACER_BLOCKIO_FIRST_HIGH_AT};
        (*fields)[1] = {HRX_PACER_BLOCKIO_SECOND_AT, HRX_PACER_BLOCKIO_SECOND_HIGH_AT};
        *dataBytes = contract::readLe32(in + HRX_PACER_BLOCKIO_BYTES_AT);
        *toPort = contract::readLe32(in + HRX_PACER_BLOCKIO_ACTION_AT) == HRXSIM_BLOCKIO_WRITE;
        return 2;
    }
    return 0;
}

uint32_t countUnitBytes(uint32_t code) {
    return code == IOCTL_HRX_READ_BLOCK_AIN ? 2 : 1;
}

uint64_t readAddress(const uint8_t* in, const BufferField& field) {
    return contract::readRequestAddress(in, field.low, field.high);
}

void writeAddress(Bytes& in, const BufferField& field, uint64_t address) {
    contract::writeRequestAddress(in.data(), field.low, field.high, address);
}

// ---- The service's side --------------------------------------------------------------------

uint64_t PlacedBuffers::mappedBytes() const {
    uint64_t total = 0;
    for (const Segment& s : segments) total += s.size();
    return total;
}

bool PlacedBuffers::countsChanged() {
    bool changed = false;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        // A buffer shown the empty header is skipped, since the board was not given its segment.
        // The loop has no early return, so the other buffers' lastCount is refreshed too.
        if (!segments[i] || views[i] != segments[i].data()) continue;
        const uint32_t now = loadCount(views[i]);
        if (now != lastCount[i]) changed = true;
        lastCount[i] = now;
    }
    return changed;
}

std::string placeSharedBuffers(uint32_t code, Bytes& in, uint8_t shared, std::deque<Fd>& fds,
                               PlacedBuffers* placed, SegmentCache* cache) {
    std::array<BufferField, kMaxSegments> fields{};
    uint64_t dataBytes = 0;
    bool toPort = false;
    const int n = bufferFields(code, in, &fields, &dataBytes, &toPort);
    // A bit at or above n announces a buffer the request has no field for: with n = 1, shared = 2
    // leaves 1 and is refused.
    if ((shared >> n) != 0) return "shared buffers on a request that carries none";
    for (int i = 0; i < n; ++i) {
        const auto index = static_cast<std::size_t>(i);
        if (((shared >> i) & 1) == 0) {
            // Not shared: an address the board refuses (0 keeps its meaning of no buffer).
            writeAddress(in, fields[index], readAddress(in, fields[index]) == 0 ? 0 : 1);
            continue;
        }
        if (fds.empty()) return "a shared buffer announced without its descriptor";
        Fd fd = std::move(fds.front());
        fds.pop_front();
        // Adoption demands just the 8-byte header. A segment too short for the data does not make
        // the frame malformed; the board gets emptyHeader instead.
        const char* why = "";
        Segment segment =
            cache ? cache->adopt(std::move(fd), 8, &why) : Segment::adopt(std::move(fd), 8, &why);
        if (!segment) return std::string("a shared buffer that is ") + why;
        // The mapping outlives the descriptor. The size is at least 8 by now, so the subtraction
        // below cannot wrap: for 200 data bytes, 208 pass and 207 get the empty header.
        segment.dropFd();
        // The board writes no more than the request's own counts allow, whatever the header
        // in the segment says: a segment at least that long is used as it is.
        uint8_t* view =
            segment.size() - 8 >= dataBytes ? segment.data() : placed->emptyHeader[index].data();
        placed->views[index] = view;
        // Starting from the count already there, which a reused segment may carry over, makes
        // countsChanged() report later changes only.
        placed->lastCount[index] = loadCount(view);
        placed->segments[index] = std::move(segment);
        writeAddress(in, fields[index], reinterpret_cast<uintptr_t>(view));
    }
    return {};
}

// ---- The client's side ---------------------------------------------------------------------

void ClientTransfer::pull() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
        Buffer& b = buffers[static_cast<std::size_t>(i)];
        if (!b.segment) continue;
        const uint8_t* shared = b.segment.data();
        // The service's count is never taken beyond the data area.
        const uint32_t count = std::min(loadCount(shared), b.dataBytes / unitBytes);
        const uint32_t now = count * unitBytes;
        if (!toPort) {
            // With dataBytes 2000, copied 1600 and now 400, bytes 1600 to 1999 are copied first,
            // then 0 to 399.
            if (now < b.copied) {
                // A new pass began: the rest of the last one first, then the new data.
                std::memcpy(b.caller + 8 + b.copied, shared + 8 + b.copied, b.dataBytes - b.copied);
                b.copied = 0;
            }
            if (now > b.copied)
                std::memcpy(b.caller + 8 + b.copied, shared + 8 + b.copied, now - b.copied);
        }
        b.copied = now;
        // Stored after the copying, so that the count does not run ahead of the caller's data.
        storeBufferCount(b.caller, count);
    }
}

std::array<Segment, kMaxSegments> ClientTransfer::release() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::array<Segment, kMaxSegments> segments;
    // The lock waits out a copy in progress; the moved-from segments then test empty, so pull()
    // and push() skip them.
    for (std::size_t i = 0; i < segments.size(); ++i) segments[i] = std::move(buffers[i].segment);
    return segments;
}

void ClientTransfer::push() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!toPort) return;
    for (int i = 0; i < count; ++i) {
        Buffer& b = buffers[static_cast<std::size_t>(i)];
        if (b.segment) std::memcpy(b.segment.data() + 8, b.caller + 8, b.dataBytes);
    }
}

}  // namespace hrx::service
