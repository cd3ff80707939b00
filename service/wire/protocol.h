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
#include "service/wire/fields.h"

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

// Every frame type: its enumerator, its number on the wire and its name in the log. Nothing
// else is a frame type: a header of any other number is malformed.
#define HRX_FRAME_TYPES(X)                                                                 \
    /* The session connection, client to service. */                                       \
    X(kHello, 1, "HELLO")   /* first frame: who speaks */                                  \
    X(kAttach, 2, "ATTACH") /* with a descriptor: a new request channel of this session */ \
    /* The session connection, service to client. */                                       \
    X(kWelcome, 16, "WELCOME")   /* HELLO accepted */                                      \
    X(kRefused, 17, "REFUSED")   /* HELLO refused; the connection closes after it */       \
    X(kComplete, 18, "COMPLETE") /* a pending request completed */                         \
    X(kProgress, 19, "PROGRESS") /* shared buffers of a pending request changed */         \
    X(kShutdown, 20, "SHUTDOWN") /* the service stops; the connection closes after it */   \
    /* A request channel, client to service: one request at a time, each answered once. */ \
    X(kOpen, 32, "OPEN")                                                                   \
    X(kClose, 33, "CLOSE")                                                                 \
    X(kControl, 34, "CONTROL")                                                             \
    X(kWait, 35, "WAIT")                                                                   \
    X(kSimCall, 36, "SIMCALL")                                                             \
    X(kStatus, 37, "STATUS")                                                               \
    X(kStop, 38, "STOP")                                                                   \
    X(kPing, 39, "PING")                                                                   \
    /* Answers on a request channel, with the request's tag. */                            \
    X(kAttached, 64, "ATTACHED") /* the channel's first frame, unasked */                  \
    X(kOpened, 65, "OPENED")                                                               \
    X(kClosed, 66, "CLOSED")                                                               \
    X(kAnswer, 67, "ANSWER")                                                               \
    X(kWaited, 68, "WAITED")                                                               \
    X(kSimResult, 69, "SIMRESULT")                                                         \
    X(kStatusReply, 70, "STATUSREPLY")                                                     \
    X(kStopping, 71, "STOPPING")                                                           \
    X(kPong, 72, "PONG")

enum class FrameType : uint16_t {
#define HRX_FRAME_TYPE_ENUM(name, number, text) name = number,
    HRX_FRAME_TYPES(HRX_FRAME_TYPE_ENUM)
#undef HRX_FRAME_TYPE_ENUM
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

// Each message lists its fields once, in wire order (fields(m, f), see fields.h), and says in
// valid() what a decoded one must also be; its encoder and decoder are made from that.

// The longest text a message carries besides names.
constexpr std::size_t kMaxTextBytes = 16384;

struct Hello {
    uint32_t magic = kMagic;
    uint16_t version = kProtocolVersion;
    uint16_t pointerBits = 0;  // the client's pointer width: request layouts depend on it
    uint32_t pid = 0;          // for the log; the service trusts the socket's credentials
    std::string program;       // for the log and the status

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        // A HELLO of another version may carry another layout: the magic and the version are
        // all that must be read to refuse it.
        f(m.magic, m.version,
          field::endIf([&m] { return m.magic == kMagic && m.version != kProtocolVersion; }),
          m.pointerBits, m.pid, field::text(m.program, kMaxNameBytes));
    }
    bool valid() const { return magic == kMagic; }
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

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.reason, m.version, field::text(m.message, kMaxTextBytes));
    }
};

struct Welcome {
    uint16_t version = kProtocolVersion;
    uint32_t servicePid = 0;
    uint32_t session = 0;  // the service's number for this client, for the log and status

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.version, m.servicePid, m.session);
    }
};

struct Open {
    uint32_t access = 0;
    uint32_t shareMode = 0;
    uint32_t flags = 0;
    std::string name;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.access, m.shareMode, m.flags, field::text(m.name, kMaxNameBytes));
    }
    // A device name is a C string on the caller's side.
    bool valid() const { return name.find('\0') == std::string::npos; }
};

struct Opened {
    uint32_t error = 0;   // 0: opened
    uint32_t handle = 0;  // the service's number for the open device, never 0

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.error, m.handle);
    }
    bool valid() const { return error != 0 || handle != 0; }
};

struct Close {
    uint32_t handle = 0;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.handle);
    }
};

struct Closed {
    uint32_t error = 0;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.error);
    }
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

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.handle, m.code, m.outSize, m.flags, m.request, m.sharedBuffers,
          field::counted(m.in, kMaxRequestBytes));
    }
    bool valid() const {
        constexpr uint32_t kKnownFlags = kControlOverlapped | kControlSynchronous;
        return outSize <= kMaxRequestBytes && (flags & ~kKnownFlags) == 0 && request != 0 &&
               (sharedBuffers & ~((1u << kMaxSegments) - 1)) == 0;
    }
};

enum class AnswerKind : uint32_t { kDone = 0, kPending = 1, kRefused = 2 };

struct Answer {
    AnswerKind kind = AnswerKind::kDone;
    uint32_t error = 0;  // kRefused
    Bytes reply;         // kDone: at most the request's outSize
};

// An ANSWER whose reply stays where the payload is: the ANSWER's layout.
struct AnswerView {
    AnswerKind kind = AnswerKind::kDone;
    uint32_t error = 0;
    const uint8_t* reply = nullptr;
    uint32_t replyBytes = 0;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.kind, m.error, field::counted(m.reply, m.replyBytes, kMaxRequestBytes));
    }
    // Refused with an error and nothing else; a reply only when done.
    bool valid() const {
        return static_cast<uint32_t>(kind) <= static_cast<uint32_t>(AnswerKind::kRefused) &&
               (kind == AnswerKind::kRefused) == (error != 0) &&
               (kind == AnswerKind::kDone || replyBytes == 0);
    }
};

struct Complete {
    uint32_t request = 0;
    uint32_t error = 0;
    Bytes reply;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.request, m.error, field::counted(m.reply, kMaxRequestBytes));
    }
    bool valid() const { return request != 0; }
};

struct Progress {
    uint32_t request = 0;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.request);
    }
    bool valid() const { return request != 0; }
};

struct Wait {
    uint32_t request = 0;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.request);
    }
    bool valid() const { return request != 0; }
};

struct SimCall {
    uint16_t op = 0;
    Bytes args;  // the op's layout (service/wire/sim_ops.h)

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.op, field::rest(m.args));
    }
};

struct SimResult {
    int32_t result = 0;
    Bytes data;  // the op's reply layout

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.result, field::rest(m.data));
    }
};

struct StatusReply {
    std::string text;  // lines: the boards, clients and open devices

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(field::text(m.text, kMaxTextBytes));
    }
};

struct Shutdown {
    uint32_t error = 0;  // what the client's pending requests complete with
    std::string message;

    template <typename M, typename F>
    static void fields(M& m, F&& f) {
        f(m.error, field::text(m.message, kMaxTextBytes));
    }
};

// The messages whose payload is their fields: each has encode(const Hello&) and
// decodeHello(data, size), and so on. An ANSWER is AnswerView's fields (below).
#define HRX_MESSAGES(X) \
    X(Hello)            \
    X(Refused)          \
    X(Welcome)          \
    X(Open)             \
    X(Opened)           \
    X(Close)            \
    X(Closed)           \
    X(Control)          \
    X(Complete)         \
    X(Progress)         \
    X(Wait)             \
    X(SimCall)          \
    X(SimResult)        \
    X(StatusReply)      \
    X(Shutdown)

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

// Each decoder takes a whole payload and gives nullopt unless it is exactly the type's layout
// with every field in range (valid()).
#define HRX_MESSAGE_CODEC(Message)  \
    Bytes encode(const Message& m); \
    std::optional<Message> decode##Message(const uint8_t* data, std::size_t size);
HRX_MESSAGES(HRX_MESSAGE_CODEC)
#undef HRX_MESSAGE_CODEC

// A CONTROL's payload from its fields and the request bytes (not copied first: `fields.in` is
// not read).
void writeControl(Writer& w, const Control& fields, const uint8_t* in, uint32_t inSize);
// The same as decodeControl into `m`, whose storage is reused; false when the payload is not a
// CONTROL.
bool decodeControlInto(const uint8_t* data, std::size_t size, Control* m);

Bytes encode(const Answer& m);
// An ANSWER's payload from its parts (the reply is not copied first).
void writeAnswer(Writer& w, AnswerKind kind, uint32_t error, const uint8_t* reply,
                 uint32_t replyBytes);
std::optional<Answer> decodeAnswer(const uint8_t* data, std::size_t size);
std::optional<AnswerView> decodeAnswerView(const uint8_t* data, std::size_t size);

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
