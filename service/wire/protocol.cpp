// Encoding and decoding of the service's frames.
#include "service/wire/protocol.h"

#include <algorithm>
#include <cstring>

namespace hrx::service {

namespace {

constexpr uint16_t kMaxTextBytes = 16384;

bool known(uint16_t type) {
    switch (static_cast<FrameType>(type)) {
        case FrameType::kHello:
        case FrameType::kAttach:
        case FrameType::kWelcome:
        case FrameType::kRefused:
        case FrameType::kComplete:
        case FrameType::kProgress:
        case FrameType::kShutdown:
        case FrameType::kOpen:
        case FrameType::kClose:
        case FrameType::kControl:
        case FrameType::kWait:
        case FrameType::kSimCall:
        case FrameType::kStatus:
        case FrameType::kStop:
        case FrameType::kPing:
        case FrameType::kAttached:
        case FrameType::kOpened:
        case FrameType::kClosed:
        case FrameType::kAnswer:
        case FrameType::kWaited:
        case FrameType::kSimResult:
        case FrameType::kStatusReply:
        case FrameType::kStopping:
        case FrameType::kPong:
            return true;
    }
    return false;
}

template <typename Message, typename Fill>
std::optional<Message> decodeWith(const uint8_t* data, std::size_t size, Fill fill) {
    Reader r(data, size);
    Message m;
    if (!fill(r, m) || !r.done()) return std::nullopt;
    return m;
}

// Bytes that a u32 count announces, at most `limit`, into `out` (its storage reused).
void readCountedInto(Reader& r, uint32_t limit, Bytes& out) {
    const uint32_t n = r.u32();
    const uint8_t* p = n > limit ? nullptr : r.bytes(n);
    if (n > limit) r.fail();
    if (p)
        out.assign(p, p + n);
    else
        out.clear();
}

Bytes readCounted(Reader& r, uint32_t limit) {
    Bytes out;
    readCountedInto(r, limit, out);
    return out;
}

void writeCounted(Writer& w, const Bytes& b) {
    w.u32(static_cast<uint32_t>(b.size())).bytes(b.data(), b.size());
}

}  // namespace

const char* frameTypeName(FrameType type) {
    switch (type) {
        case FrameType::kHello:
            return "HELLO";
        case FrameType::kAttach:
            return "ATTACH";
        case FrameType::kWelcome:
            return "WELCOME";
        case FrameType::kRefused:
            return "REFUSED";
        case FrameType::kComplete:
            return "COMPLETE";
        case FrameType::kProgress:
            return "PROGRESS";
        case FrameType::kShutdown:
            return "SHUTDOWN";
        case FrameType::kOpen:
            return "OPEN";
        case FrameType::kClose:
            return "CLOSE";
        case FrameType::kControl:
            return "CONTROL";
        case FrameType::kWait:
            return "WAIT";
        case FrameType::kSimCall:
            return "SIMCALL";
        case FrameType::kStatus:
            return "STATUS";
        case FrameType::kStop:
            return "STOP";
        case FrameType::kPing:
            return "PING";
        case FrameType::kAttached:
            return "ATTACHED";
        case FrameType::kOpened:
            return "OPENED";
        case FrameType::kClosed:
            return "CLOSED";
        case FrameType::kAnswer:
            return "ANSWER";
        case FrameType::kWaited:
            return "WAITED";
        case FrameType::kSimResult:
            return "SIMRESULT";
        case FrameType::kStatusReply:
            return "STATUSREPLY";
        case FrameType::kStopping:
            return "STOPPING";
        case FrameType::kPong:
            return "PONG";
    }
    return "?";
}

bool isKnownFrameType(uint16_t type) {
    return known(type);
}

// ---- Writer and Reader -----------------------------------------------------------------------

Writer& Writer::u8(uint8_t v) {
    out_.push_back(v);
    return *this;
}
Writer& Writer::u16(uint16_t v) {
    storeLe(grow(2), v);
    return *this;
}
Writer& Writer::u32(uint32_t v) {
    storeLe(grow(4), v);
    return *this;
}
Writer& Writer::u64(uint64_t v) {
    storeLe(grow(8), v);
    return *this;
}
Writer& Writer::f64(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
}
Writer& Writer::bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (size != 0) out_.insert(out_.end(), p, p + size);
    return *this;
}
uint8_t* Writer::grow(std::size_t size) {
    const std::size_t at = out_.size();
    out_.resize(at + size);
    return out_.data() + at;
}
Writer& Writer::text(const std::string& s) {
    const std::size_t n = std::min<std::size_t>(s.size(), kMaxTextBytes);
    u16(static_cast<uint16_t>(n));
    return bytes(s.data(), n);
}

const uint8_t* Reader::take(std::size_t size) {
    if (failed_ || size > size_ - at_) {
        failed_ = true;
        return nullptr;
    }
    const uint8_t* p = data_ + at_;
    at_ += size;
    return p;
}
uint8_t Reader::u8() {
    const uint8_t* p = take(1);
    return p ? p[0] : 0;
}
uint16_t Reader::u16() {
    const uint8_t* p = take(2);
    return p ? contract::readLe16(p) : 0;
}
uint32_t Reader::u32() {
    const uint8_t* p = take(4);
    return p ? contract::readLe32(p) : 0;
}
uint64_t Reader::u64() {
    const uint64_t low = u32();
    const uint64_t high = u32();
    return low | high << 32;
}
double Reader::f64() {
    const uint64_t bits = u64();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}
const uint8_t* Reader::bytes(std::size_t size) {
    return take(size);
}
std::string Reader::text(std::size_t maxBytes) {
    const uint16_t n = u16();
    if (n > maxBytes) {
        failed_ = true;
        return {};
    }
    const uint8_t* p = take(n);
    return p ? std::string(reinterpret_cast<const char*>(p), n) : std::string();
}

// ---- Frames ------------------------------------------------------------------------------

std::optional<FrameHeader> decodeHeader(const uint8_t* data, std::size_t size, std::string* error) {
    auto bad = [&](const char* why) -> std::optional<FrameHeader> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (size < kHeaderBytes) return bad("short header");
    Reader r(data, kHeaderBytes);
    FrameHeader h;
    h.length = r.u32();
    const uint16_t type = r.u16();
    h.flags = r.u16();
    h.tag = r.u32();
    if (h.length < kHeaderBytes) return bad("frame length below the header's");
    if (h.length > kMaxFrameBytes) return bad("oversized frame");
    if (!known(type)) return bad("unknown frame type");
    if (h.flags != 0) return bad("reserved flags set");
    h.type = static_cast<FrameType>(type);
    return h;
}

Bytes encodeFrame(FrameType type, uint32_t tag, const Bytes& payload) {
    Bytes frame;
    frame.reserve(kHeaderBytes + payload.size());
    beginFrame(frame, type, tag);
    Writer(frame).bytes(payload.data(), payload.size());
    endFrame(frame);
    return frame;
}

void beginFrame(Bytes& frame, FrameType type, uint32_t tag) {
    frame.clear();
    uint8_t* p = Writer(frame).grow(kHeaderBytes);
    storeLe<uint32_t>(p, 0);
    storeLe(p + 4, static_cast<uint16_t>(type));
    storeLe<uint16_t>(p + 6, 0);
    storeLe(p + 8, tag);
}

void endFrame(Bytes& frame) {
    storeLe(frame.data(), static_cast<uint32_t>(frame.size()));
}

// ---- Messages --------------------------------------------------------------------------------

Bytes encode(const Hello& m) {
    Bytes b;
    Writer(b).u32(m.magic).u16(m.version).u16(m.pointerBits).u32(m.pid).text(m.program);
    return b;
}
std::optional<Hello> decodeHello(const uint8_t* data, std::size_t size) {
    return decodeWith<Hello>(data, size, [](Reader& r, Hello& m) {
        m.magic = r.u32();
        m.version = r.u16();
        // A HELLO of another version may carry another layout: the magic and the version are
        // all that must be read to refuse it.
        if (r.ok() && m.magic == kMagic && m.version != kProtocolVersion) {
            while (r.left() > 0) r.u8();
            return true;
        }
        m.pointerBits = r.u16();
        m.pid = r.u32();
        m.program = r.text(kMaxNameBytes);
        return r.ok() && m.magic == kMagic;
    });
}

Bytes encode(const Refused& m) {
    Bytes b;
    Writer(b).u32(static_cast<uint32_t>(m.reason)).u16(m.version).text(m.message);
    return b;
}
std::optional<Refused> decodeRefused(const uint8_t* data, std::size_t size) {
    return decodeWith<Refused>(data, size, [](Reader& r, Refused& m) {
        m.reason = static_cast<RefusalReason>(r.u32());
        m.version = r.u16();
        m.message = r.text(kMaxTextBytes);
        return true;
    });
}

Bytes encode(const Welcome& m) {
    Bytes b;
    Writer(b).u16(m.version).u32(m.servicePid).u32(m.session);
    return b;
}
std::optional<Welcome> decodeWelcome(const uint8_t* data, std::size_t size) {
    return decodeWith<Welcome>(data, size, [](Reader& r, Welcome& m) {
        m.version = r.u16();
        m.servicePid = r.u32();
        m.session = r.u32();
        return true;
    });
}

Bytes encode(const Open& m) {
    Bytes b;
    Writer(b).u32(m.access).u32(m.shareMode).u32(m.flags).text(m.name);
    return b;
}
std::optional<Open> decodeOpen(const uint8_t* data, std::size_t size) {
    return decodeWith<Open>(data, size, [](Reader& r, Open& m) {
        m.access = r.u32();
        m.shareMode = r.u32();
        m.flags = r.u32();
        m.name = r.text(kMaxNameBytes);
        // A device name is a C string on the caller's side.
        return m.name.find('\0') == std::string::npos;
    });
}

Bytes encode(const Opened& m) {
    Bytes b;
    Writer(b).u32(m.error).u32(m.handle);
    return b;
}
std::optional<Opened> decodeOpened(const uint8_t* data, std::size_t size) {
    return decodeWith<Opened>(data, size, [](Reader& r, Opened& m) {
        m.error = r.u32();
        m.handle = r.u32();
        return m.error != 0 || m.handle != 0;
    });
}

Bytes encode(const Close& m) {
    Bytes b;
    Writer(b).u32(m.handle);
    return b;
}
std::optional<Close> decodeClose(const uint8_t* data, std::size_t size) {
    return decodeWith<Close>(data, size, [](Reader& r, Close& m) {
        m.handle = r.u32();
        return true;
    });
}

Bytes encode(const Closed& m) {
    Bytes b;
    Writer(b).u32(m.error);
    return b;
}
std::optional<Closed> decodeClosed(const uint8_t* data, std::size_t size) {
    return decodeWith<Closed>(data, size, [](Reader& r, Closed& m) {
        m.error = r.u32();
        return true;
    });
}

Bytes encode(const Control& m) {
    Bytes b;
    Writer w(b);
    writeControl(w, m, m.in.data(), static_cast<uint32_t>(m.in.size()));
    return b;
}
void writeControl(Writer& w, const Control& fields, const uint8_t* in, uint32_t inSize) {
    uint8_t* p = w.grow(25);
    storeLe(p, fields.handle);
    storeLe(p + 4, fields.code);
    storeLe(p + 8, fields.outSize);
    storeLe(p + 12, fields.flags);
    storeLe(p + 16, fields.request);
    p[20] = fields.sharedBuffers;
    storeLe(p + 21, inSize);
    w.bytes(in, inSize);
}
bool decodeControlInto(const uint8_t* data, std::size_t size, Control* m) {
    Reader r(data, size);
    m->handle = r.u32();
    m->code = r.u32();
    m->outSize = r.u32();
    m->flags = r.u32();
    m->request = r.u32();
    m->sharedBuffers = r.u8();
    readCountedInto(r, kMaxRequestBytes, m->in);
    constexpr uint32_t kKnownFlags = kControlOverlapped | kControlSynchronous;
    return r.done() && m->outSize <= kMaxRequestBytes && (m->flags & ~kKnownFlags) == 0 &&
           m->request != 0 && (m->sharedBuffers & ~((1u << kMaxSegments) - 1)) == 0;
}
std::optional<Control> decodeControl(const uint8_t* data, std::size_t size) {
    Control m;
    if (!decodeControlInto(data, size, &m)) return std::nullopt;
    return m;
}

Bytes encode(const Answer& m) {
    Bytes b;
    Writer w(b);
    writeAnswer(w, m.kind, m.error, m.reply.data(), static_cast<uint32_t>(m.reply.size()));
    return b;
}
void writeAnswer(Writer& w, AnswerKind kind, uint32_t error, const uint8_t* reply,
                 uint32_t replyBytes) {
    uint8_t* p = w.grow(12);
    storeLe(p, static_cast<uint32_t>(kind));
    storeLe(p + 4, error);
    storeLe(p + 8, replyBytes);
    w.bytes(reply, replyBytes);
}
std::optional<AnswerView> decodeAnswerView(const uint8_t* data, std::size_t size) {
    Reader r(data, size);
    AnswerView m;
    const uint32_t kind = r.u32();
    m.kind = static_cast<AnswerKind>(kind);
    m.error = r.u32();
    m.replyBytes = r.u32();
    if (m.replyBytes > kMaxRequestBytes) r.fail();
    m.reply = r.ok() ? r.bytes(m.replyBytes) : nullptr;
    if (!r.done() || kind > static_cast<uint32_t>(AnswerKind::kRefused) ||
        (m.kind == AnswerKind::kRefused) != (m.error != 0) ||
        (m.kind != AnswerKind::kDone && m.replyBytes != 0))
        return std::nullopt;
    return m;
}
std::optional<Answer> decodeAnswer(const uint8_t* data, std::size_t size) {
    const auto view = decodeAnswerView(data, size);
    if (!view) return std::nullopt;
    Answer m;
    m.kind = view->kind;
    m.error = view->error;
    m.reply.assign(view->reply, view->reply + view->replyBytes);
    return m;
}

Bytes encode(const Complete& m) {
    Bytes b;
    Writer w(b);
    w.u32(m.request).u32(m.error);
    writeCounted(w, m.reply);
    return b;
}
std::optional<Complete> decodeComplete(const uint8_t* data, std::size_t size) {
    return decodeWith<Complete>(data, size, [](Reader& r, Complete& m) {
        m.request = r.u32();
        m.error = r.u32();
        m.reply = readCounted(r, kMaxRequestBytes);
        return m.request != 0;
    });
}

Bytes encode(const Progress& m) {
    Bytes b;
    Writer(b).u32(m.request);
    return b;
}
std::optional<Progress> decodeProgress(const uint8_t* data, std::size_t size) {
    return decodeWith<Progress>(data, size, [](Reader& r, Progress& m) {
        m.request = r.u32();
        return m.request != 0;
    });
}

Bytes encode(const Wait& m) {
    Bytes b;
    Writer(b).u32(m.request);
    return b;
}
std::optional<Wait> decodeWait(const uint8_t* data, std::size_t size) {
    return decodeWith<Wait>(data, size, [](Reader& r, Wait& m) {
        m.request = r.u32();
        return m.request != 0;
    });
}

Bytes encode(const SimCall& m) {
    Bytes b;
    Writer(b).u16(m.op).bytes(m.args.data(), m.args.size());
    return b;
}
std::optional<SimCall> decodeSimCall(const uint8_t* data, std::size_t size) {
    return decodeWith<SimCall>(data, size, [](Reader& r, SimCall& m) {
        m.op = r.u16();
        const std::size_t n = r.left();
        const uint8_t* p = r.bytes(n);
        if (p) m.args.assign(p, p + n);
        return true;
    });
}

Bytes encode(const SimResult& m) {
    Bytes b;
    Writer(b).i32(m.result).bytes(m.data.data(), m.data.size());
    return b;
}
std::optional<SimResult> decodeSimResult(const uint8_t* data, std::size_t size) {
    return decodeWith<SimResult>(data, size, [](Reader& r, SimResult& m) {
        m.result = r.i32();
        const std::size_t n = r.left();
        const uint8_t* p = r.bytes(n);
        if (p) m.data.assign(p, p + n);
        return true;
    });
}

Bytes encode(const StatusReply& m) {
    Bytes b;
    Writer(b).text(m.text);
    return b;
}
std::optional<StatusReply> decodeStatusReply(const uint8_t* data, std::size_t size) {
    return decodeWith<StatusReply>(data, size, [](Reader& r, StatusReply& m) {
        m.text = r.text(kMaxTextBytes);
        return true;
    });
}

Bytes encode(const Shutdown& m) {
    Bytes b;
    Writer(b).u32(m.error).text(m.message);
    return b;
}
std::optional<Shutdown> decodeShutdown(const uint8_t* data, std::size_t size) {
    return decodeWith<Shutdown>(data, size, [](Reader& r, Shutdown& m) {
        m.error = r.u32();
        m.message = r.text(kMaxTextBytes);
        return true;
    });
}

bool decodeEmpty(const uint8_t*, std::size_t size) {
    return size == 0;
}

// ---- FrameAssembler ----------------------------------------------------------------------

FrameAssembler::Space FrameAssembler::space() {
    // Whatever is left of a frame moves to the front, so that a whole frame always fits.
    if (begin_ != 0) {
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A buffer that grew for a long frame goes back to its first size once that has been
    // taken: a connection holds a long frame's bytes only while one comes.
    if (end_ == 0 && buffer_.size() > kKeptBytes) std::vector<uint8_t>(kInitialBytes).swap(buffer_);
    if (!failed_ && end_ >= kHeaderBytes) {
        if (auto header = decodeHeader(buffer_.data(), end_)) {
            if (header->length > buffer_.size()) buffer_.resize(header->length);
        }
    }
    return {buffer_.data() + end_, buffer_.size() - end_};
}

void FrameAssembler::commit(std::size_t n) {
    end_ += std::min(n, buffer_.size() - end_);
}

std::optional<FrameAssembler::Frame> FrameAssembler::next() {
    if (failed_ || end_ - begin_ < kHeaderBytes) return std::nullopt;
    auto header = decodeHeader(buffer_.data() + begin_, end_ - begin_, &error_);
    if (!header) {
        failed_ = true;
        return std::nullopt;
    }
    if (end_ - begin_ < header->length) return std::nullopt;
    Frame frame{*header, buffer_.data() + begin_ + kHeaderBytes, header->length - kHeaderBytes};
    begin_ += header->length;
    return frame;
}

}  // namespace hrx::service
