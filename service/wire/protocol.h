// The frame format between the simulator service and its clients (docs/service-protocol.md):
// every frame is a 12-byte header (length, type, flags, tag) and a payload whose layout the
// type gives, all little-endian. Encoding and decoding only: no I/O, no allocation a peer can
// make larger than kMaxFrameBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "contract/little_endian.h"

namespace hrx::service {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMagic = 0x53585248;  // "HRXS"
constexpr uint16_t kProtocolVersion = 2;
constexpr uint32_t kHeaderBytes = 12;
// Nothing a client sends needs more; a longer frame is malformed.
constexpr uint32_t kMaxPayloadBytes = 65536;
constexpr uint32_t kMaxFrameBytes = kHeaderBytes + kMaxPayloadBytes;
// Request input and reply bytes that a control request carries (no request layout is longer
// than 32 bytes, no reply longer than 16).
constexpr uint32_t kMaxRequestBytes = 4096;
constexpr uint32_t kMaxNameBytes = 255;
// Shared buffers a control request may bring: the pacer's two.
constexpr int kMaxSegments = 2;

enum class FrameType : uint16_t {
    // The session connection, client to service.
    kHello = 1,   // first frame: who speaks
    kAttach = 2,  // with a descriptor: a new request channel of this session
    // The session connection, service to client.
    kWelcome = 16,   // HELLO accepted
    kRefused = 17,   // HELLO refused; the connection closes after it
    kComplete = 18,  // a pending request completed
    kProgress = 19,  // shared buffers of a pending request changed
    kShutdown = 20,  // the service stops; the connection closes after it
    // A request channel, client to service: one request at a time, each answered once.
    kOpen = 32,
    kClose = 33,
    kControl = 34,
    kWait = 35,
    kSimCall = 36,
    kStatus = 37,
    kStop = 38,
    kPing = 39,
    // Answers on a request channel, with the request's tag.
    kAttached = 64,  // the channel's first frame, unasked
    kOpened = 65,
    kClosed = 66,
    kAnswer = 67,
    kWaited = 68,
    kSimResult = 69,
    kStatusReply = 70,
    kStopping = 71,
    kPong = 72,
};

const char* frameTypeName(FrameType type);
bool isKnownFrameType(uint16_t type);

struct FrameHeader {
    uint32_t length = 0;  // header included
    FrameType type{};
    uint16_t flags = 0;  // none defined: must be 0
    uint32_t tag = 0;    // chosen by the requester, echoed by the answer
};

// ---- Little-endian writing and bounds-checked reading ------------------------------------

class Writer {
public:
    explicit Writer(Bytes& out) : out_(out) {}
    Writer& u8(uint8_t v);
    Writer& u16(uint16_t v);
    Writer& u32(uint32_t v);
    Writer& u64(uint64_t v);
    Writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    Writer& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    Writer& f64(double v);
    Writer& bytes(const void* data, std::size_t size);
    // A string as u16 length and its bytes (no terminator).
    Writer& text(const std::string& s);
    // `size` more bytes at the end, for a group of fixed fields stored with storeLe(): the
    // buffer grows once for all of them.
    uint8_t* grow(std::size_t size);

private:
    Bytes& out_;
};

using contract::storeLe;

// Every read past the end, or of a text longer than it may be, sets the failed flag and gives
// zeros: a decoder reads its whole layout and then checks ok() once.
class Reader {
public:
    Reader(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    double f64();
    // `size` bytes, or null (and failed) when fewer are left.
    const uint8_t* bytes(std::size_t size);
    std::string text(std::size_t maxBytes);
    std::size_t left() const { return size_ - at_; }
    bool ok() const { return !failed_; }
    // Read everything, and nothing more than there was.
    bool done() const { return !failed_ && at_ == size_; }
    void fail() { failed_ = true; }

private:
    const uint8_t* take(std::size_t size);
    const uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    bool failed_ = false;
};

// ---- Messages --------------------------------------------------------------------------------

struct Hello {
    uint32_t magic = kMagic;
    uint16_t version = kProtocolVersion;
    uint16_t pointerBits = 0;  // the client's pointer width: request layouts depend on it
    uint32_t pid = 0;          // for the log; the service trusts the socket's credentials
    std::string program;       // for the log and the status
};

// Why a HELLO was refused.
enum class RefusalReason : uint32_t {
    kVersion = 1,         // another protocol version
    kPointerWidth = 2,    // another pointer width
    kTooManyClients = 3,  // the service's limit
    kStopping = 4,        // the service is on its way out
    kMalformed = 5,       // not a HELLO
};

struct Refused {
    RefusalReason reason{};
    uint16_t version = kProtocolVersion;  // the service's
    std::string message;
};

struct Welcome {
    uint16_t version = kProtocolVersion;
    uint32_t servicePid = 0;
    uint32_t session = 0;  // the service's number for this client, for the log and status
};

struct Open {
    uint32_t access = 0;
    uint32_t shareMode = 0;
    uint32_t flags = 0;
    std::string name;
};

struct Opened {
    uint32_t error = 0;   // 0: opened
    uint32_t handle = 0;  // the service's number for the open device, never 0
};

struct Close {
    uint32_t handle = 0;
};

struct Closed {
    uint32_t error = 0;
};

enum ControlFlags : uint32_t {
    kControlOverlapped = 1u << 0,   // the caller gave an OVERLAPPED block
    kControlSynchronous = 1u << 1,  // the caller's DeviceIoControl returns only when done
};

struct Control {
    uint32_t handle = 0;
    uint32_t code = 0;
    uint32_t outSize = 0;  // the caller's reply area, at most kMaxRequestBytes
    uint32_t flags = 0;    // ControlFlags
    uint32_t request = 0;  // the client's number for it should it go pending; never 0
    // Bit i: the request's buffer i (0 the first or only, 1 the pacer's second) is in a shared
    // segment attached as a descriptor, in the order of the bits.
    uint8_t sharedBuffers = 0;
    Bytes in;  // at most kMaxRequestBytes
};

enum class AnswerKind : uint32_t { kDone = 0, kPending = 1, kRefused = 2 };

struct Answer {
    AnswerKind kind = AnswerKind::kDone;
    uint32_t error = 0;  // kRefused
    Bytes reply;         // kDone: at most the request's outSize
};

struct Complete {
    uint32_t request = 0;
    uint32_t error = 0;
    Bytes reply;
};

struct Progress {
    uint32_t request = 0;
};

struct Wait {
    uint32_t request = 0;
};

struct SimCall {
    uint16_t op = 0;
    Bytes args;  // the op's layout (service/wire/sim_ops.h)
};

struct SimResult {
    int32_t result = 0;
    Bytes data;  // the op's reply layout
};

struct StatusReply {
    std::string text;  // lines: the boards, clients and open devices
};

struct Shutdown {
    uint32_t error = 0;  // what the client's pending requests complete with
    std::string message;
};

// ---- Frames ------------------------------------------------------------------------------

// The header of a frame at `data`, when at least kHeaderBytes are there; nullopt when the header
// is malformed (a length outside kHeaderBytes..kMaxFrameBytes, an unknown type, flags set).
// `error` (may be null) says what is wrong.
std::optional<FrameHeader> decodeHeader(const uint8_t* data, std::size_t size,
                                        std::string* error = nullptr);

// A whole frame of `type` with `tag` around the payload that `payload` wrote.
Bytes encodeFrame(FrameType type, uint32_t tag, const Bytes& payload);

// A frame written in place, into storage that is kept from frame to frame: beginFrame() puts
// the header in `frame` (emptied first, its capacity kept), the payload is written after it
// (Writer(frame)), and endFrame() sets the length.
void beginFrame(Bytes& frame, FrameType type, uint32_t tag);
void endFrame(Bytes& frame);

Bytes encode(const Hello& m);
Bytes encode(const Refused& m);
Bytes encode(const Welcome& m);
Bytes encode(const Open& m);
Bytes encode(const Opened& m);
Bytes encode(const Close& m);
Bytes encode(const Closed& m);
Bytes encode(const Control& m);
// A CONTROL's payload from its fields and the request bytes (not copied first).
void writeControl(Writer& w, const Control& fields, const uint8_t* in, uint32_t inSize);
Bytes encode(const Answer& m);
// An ANSWER's payload from its parts (the reply is not copied first).
void writeAnswer(Writer& w, AnswerKind kind, uint32_t error, const uint8_t* reply,
                 uint32_t replyBytes);
Bytes encode(const Complete& m);
Bytes encode(const Progress& m);
Bytes encode(const Wait& m);
Bytes encode(const SimCall& m);
Bytes encode(const SimResult& m);
Bytes encode(const StatusReply& m);
Bytes encode(const Shutdown& m);

// Each decoder takes a whole payload and gives nullopt unless it is exactly the type's layout
// with every field in range.
std::optional<Hello> decodeHello(const uint8_t* data, std::size_t size);
std::optional<Refused> decodeRefused(const uint8_t* data, std::size_t size);
std::optional<Welcome> decodeWelcome(const uint8_t* data, std::size_t size);
std::optional<Open> decodeOpen(const uint8_t* data, std::size_t size);
std::optional<Opened> decodeOpened(const uint8_t* data, std::size_t size);
std::optional<Close> decodeClose(const uint8_t* data, std::size_t size);
std::optional<Closed> decodeClosed(const uint8_t* data, std::size_t size);
std::optional<Control> decodeControl(const uint8_t* data, std::size_t size);
// The same into `m`, whose storage is reused; false when the payload is not a CONTROL.
bool decodeControlInto(const uint8_t* data, std::size_t size, Control* m);
std::optional<Answer> decodeAnswer(const uint8_t* data, std::size_t size);
// An ANSWER whose reply stays where the payload is.
struct AnswerView {
    AnswerKind kind = AnswerKind::kDone;
    uint32_t error = 0;
    const uint8_t* reply = nullptr;
    uint32_t replyBytes = 0;
};
std::optional<AnswerView> decodeAnswerView(const uint8_t* data, std::size_t size);
std::optional<Complete> decodeComplete(const uint8_t* data, std::size_t size);
std::optional<Progress> decodeProgress(const uint8_t* data, std::size_t size);
std::optional<Wait> decodeWait(const uint8_t* data, std::size_t size);
std::optional<SimCall> decodeSimCall(const uint8_t* data, std::size_t size);
std::optional<SimResult> decodeSimResult(const uint8_t* data, std::size_t size);
std::optional<StatusReply> decodeStatusReply(const uint8_t* data, std::size_t size);
std::optional<Shutdown> decodeShutdown(const uint8_t* data, std::size_t size);
// A payload that must be empty (PING, PONG, STOP, STATUS, WAITED, STOPPING, ATTACH, ATTACHED).
bool decodeEmpty(const uint8_t* data, std::size_t size);

// Collects frames from a byte stream: feed what a read gave, take whole frames out. A
// malformed header stops it for good (the connection is then closed). It holds at most one
// frame's bytes, and grows to a frame's length only once its header has been checked.
class FrameAssembler {
public:
    struct Space {
        uint8_t* data;
        std::size_t size;
    };
    // Where the next read may put its bytes; then commit(n).
    Space space();
    void commit(std::size_t n);
    // The next whole frame, if one is there; its bytes stay valid until space() is called.
    struct Frame {
        FrameHeader header;
        const uint8_t* payload;
        std::size_t payloadSize;
    };
    std::optional<Frame> next();
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    // Bytes held that do not make a whole frame yet.
    std::size_t pending() const { return end_ - begin_; }
    std::size_t capacity() const { return buffer_.size(); }

    static constexpr std::size_t kInitialBytes = 4096;
    static constexpr std::size_t kKeptBytes = 16384;

private:
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kInitialBytes);
    std::size_t begin_ = 0, end_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace hrx::service
