// The fuzzer of the service's frame decoder: bytes as a client could send them, cut into reads
// of the sizes the first byte gives, through the frame assembler and every payload decoder. A
// payload that decodes must encode back to the same bytes, and a control request's buffer
// fields never keep a client's address.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>

#include "service/wire/protocol.h"
#include "service/wire/shared_buffers.h"

using namespace hrx::service;

namespace {

// Aborting turns a broken rule into a crash the fuzzer can report, and unlike assert it still
// works when NDEBUG is defined.
void require(bool condition) {
    if (!condition) std::abort();
}

// An empty optional means the decoder refused the payload, which is a valid outcome, so only
// accepted payloads are encoded again and compared. Sizes are compared first, so memcmp never
// reads past the shorter buffer, and n == 0 skips it because either pointer may then be null.
template <typename Message>
void roundTrip(const std::optional<Message>& m, const uint8_t* p, std::size_t n) {
    if (!m) return;
    const Bytes again = encode(*m);
    require(again.size() == n && (n == 0 || std::memcmp(again.data(), p, n) == 0));
}

void decodePayload(FrameType type, const uint8_t* p, std::size_t n) {
    switch (type) {
        case FrameType::kHello: {
            const auto m = decodeHello(p, n);
            // A hello that decodes with another version is accepted without the comparison, so the
            // byte-for-byte rule holds here for kProtocolVersion alone.
            if (m && m->version == kProtocolVersion) roundTrip(m, p, n);
            break;
        }
        case FrameType::kRefused:
            roundTrip(decodeRefused(p, n), p, n);
            break;
        case FrameType::kWelcome:
            roundTrip(decodeWelcome(p, n), p, n);
            break;
        case FrameType::kOpen:
            roundTrip(decodeOpen(p, n), p, n);
            break;
        case FrameType::kOpened:
            roundTrip(decodeOpened(p, n), p, n);
            break;
        case FrameType::kClose:
            roundTrip(decodeClose(p, n), p, n);
            break;
        case FrameType::kClosed:
            roundTrip(decodeClosed(p, n), p, n);
            break;
        case FrameType::kControl: {
            auto m = decodeControl(p, n);
            roundTrip(m, p, n);
            if (m) {
                // Without descriptors, announced shared buffers are refused, and any address
                // field is replaced.
                std::deque<Fd> none;
                PlacedBuffers placed;
                // The placement works on a copy, so the decoded message stays as it was and the
                // checks below look at the bytes after placement.
                Bytes in = m->in;
                const std::string problem =
                    placeSharedBuffers(m->code, in, m->sharedBuffers, none, &placed);
                // The descriptor queue is empty, so a request announcing even one shared buffer
                // has to come back with a problem text.
                if (m->sharedBuffers != 0) require(!problem.empty());
                std::array<BufferField, kMaxSegments> fields{};
                uint64_t dataBytes = 0;
                bool toPort = false;
                const int count = bufferFields(m->code, in, &fields, &dataBytes, &toPort);
                // Fields are checked only when placement succeeded; each must then hold 0 or 1, so
                // a larger value sent by the client cannot have survived.
                if (problem.empty())
                    for (int i = 0; i < count; ++i)
                        require(readAddress(in, fields[static_cast<std::size_t>(i)]) <= 1);
            }
            break;
        }
        case FrameType::kAnswer:
            roundTrip(decodeAnswer(p, n), p, n);
            break;
        case FrameType::kComplete:
            roundTrip(decodeComplete(p, n), p, n);
            break;
        case FrameType::kProgress:
            roundTrip(decodeProgress(p, n), p, n);
            break;
        case FrameType::kWait:
            roundTrip(decodeWait(p, n), p, n);
            break;
        case FrameType::kSimCall:
            roundTrip(decodeSimCall(p, n), p, n);
            break;
        case FrameType::kSimResult:
            roundTrip(decodeSimResult(p, n), p, n);
            break;
        case FrameType::kStatusReply:
            roundTrip(decodeStatusReply(p, n), p, n);
            break;
        case FrameType::kShutdown:
            roundTrip(decodeShutdown(p, n), p, n);
            break;
        // Types without a case of their own go through decodeEmpty, whose result is dropped: this
        // only exercises the decoder.
        default:
            (void)decodeEmpty(p, n);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The read size is 1 to 64 and never zero: a first byte of 64 gives 1, and 255 gives 64.
    const std::size_t chunk = 1 + data[0] % 64;
    ++data;
    --size;
    FrameAssembler frames;
    std::size_t at = 0;
    while (at < size && !frames.failed()) {
        const FrameAssembler::Space space = frames.space();
        // With no space n would be 0, at would stop advancing and the loop would never end.
        require(space.size > 0);
        require(frames.capacity() <= kMaxFrameBytes);
        // With a chunk of 10, 25 bytes left and ample space, the reads are 10, 10 and 5.
        const std::size_t n = std::min({chunk, space.size, size - at});
        std::memcpy(space.data, data + at, n);
        frames.commit(n);
        at += n;
        // One read can complete several small frames or none, so the assembler is drained before
        // the next read.
        while (auto f = frames.next()) {
            // The header's length counts the header itself as well as the payload.
            require(f->payloadSize + kHeaderBytes == f->header.length);
            decodePayload(f->header.type, f->payload, f->payloadSize);
        }
    }
    return 0;
}
