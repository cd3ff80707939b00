// Encoding and decoding of the service's frames.
#include "service/wire/protocol.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

namespace hrx::service {

namespace {

// The cases come from HRX_FRAME_TYPES, so a type added to that list is accepted here with no
// further change. The cast is well defined for any uint16_t because the enum's underlying type is
// fixed; a number outside the list matches no case and falls through to false.
bool known(uint16_t type) {
    switch (static_cast<FrameType>(type)) {
#define HRX_FRAME_TYPE_KNOWN(name, number, text) case FrameType::name:
        HRX_FRAME_TYPES(HRX_FRAME_TYPE_KNOWN)
#undef HRX_FRAME_TYPE_KNOWN
        return true;
    }
    return false;
}

// ---- A message's fields, written and read ----------------------------------------------------

template <typename T>
constexpr bool kWord = std::is_integral_v<T> || std::is_enum_v<T>;

// The unsigned word a field travels as.
template <typename T, bool = std::is_enum_v<T>>
struct WordOf {
    using type = std::make_unsigned_t<T>;
};
// An enum has no unsigned twin of its own, so it travels as that of its underlying type: an
// AnswerKind goes out as a uint32_t. The defaulted bool parameter picks this specialization.
template <typename T>
struct WordOf<T, true> {
    using type = std::make_unsigned_t<std::underlying_type_t<T>>;
};

// The bytes a message's fields take, then the fields stored into them: the payload grows once.
// With `bytesGiven`, `bytes` stand for the message's counted bytes (a CONTROL's request written
// from the caller's storage).
struct FieldWriter {
    // A flag of its own rather than a null test on `bytes`, so that a null pointer with size 0
    // still stands for an empty request instead of falling back to the message's own bytes.
    bool bytesGiven = false;
    const uint8_t* bytes = nullptr;
    uint32_t bytesSize = 0;
    std::size_t size = 0;
    // Points into the Writer's buffer from grow() on, so that buffer must not grow again until the
    // last field is stored.
    uint8_t* at = nullptr;

    // Both passes take a text's length from here, so the measured and stored sizes agree. The cap
    // of 16384 also keeps the length within its uint16_t prefix. The field's own, smaller maximum
    // is not applied when writing; the reader checks it.
    static std::size_t textBytes(const std::string& s) {
        return std::min<std::size_t>(s.size(), kMaxTextBytes);
    }

    template <typename... Fields>
    void measure(const Fields&... fields) {
        (measureOne(fields), ...);
    }
    template <typename T>
    void measureOne(const T&) {
        // The overloads for texts and counted bytes are more specialized and win over this one, so
        // only bare fields land here. A std::string listed without field::text() stops the build
        // instead of being copied as an object.
        static_assert(kWord<T>, "a field is a word, a text or bytes");
        size += sizeof(T);
    }
    template <typename S>
    void measureOne(const field::Text<S>& t) {
        size += 2 + textBytes(t.value);
    }
    template <typename B>
    void measureOne(const field::Counted<B>& c) {
        size += 4 + (bytesGiven ? bytesSize : c.value.size());
    }
    template <typename P, typename N>
    void measureOne(const field::CountedView<P, N>& c) {
        size += 4 + c.size;
    }
    template <typename B>
    void measureOne(const field::Rest<B>& r) {
        size += r.value.size();
    }
    // Takes no room and stops nothing when writing: the fields after it are written whatever its
    // condition says.
    template <typename F>
    void measureOne(const field::EndIf<F>&) {}

    template <typename... Fields>
    void store(const Fields&... fields) {
        (storeOne(fields), ...);
    }
    template <typename T>
    void storeOne(const T& v) {
        // The cast to unsigned keeps the bit pattern of a signed value: a SimResult's result of -1
        // is stored as four 0xFF bytes.
        storeLe(at, static_cast<typename WordOf<T>::type>(v));
        at += sizeof(T);
    }
    void put(const void* data, std::size_t n) {
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for no bytes.
        if (n != 0) std::memcpy(at, data, n);
        at += n;
    }
    template <typename S>
    void storeOne(const field::Text<S>& t) {
        const std::size_t n = textBytes(t.value);
        storeOne(static_cast<uint16_t>(n));
        put(t.value.data(), n);
    }
    template <typename B>
    void storeOne(const field::Counted<B>& c) {
        const uint8_t* data = bytesGiven ? bytes : c.value.data();
        const auto n = static_cast<uint32_t>(bytesGiven ? bytesSize : c.value.size());
        storeOne(n);
        put(data, n);
    }
    template <typename P, typename N>
    void storeOne(const field::CountedView<P, N>& c) {
        storeOne(static_cast<uint32_t>(c.size));
        put(c.data, c.size);
    }
    template <typename B>
    void storeOne(const field::Rest<B>& r) {
        put(r.value.data(), r.value.size());
    }
    template <typename F>
    void storeOne(const field::EndIf<F>&) {}
};

// Runs the message's field list twice: once to add up the bytes, once to store them into the space
// grown in between. An Open named "ab" measures 4 + 4 + 4 + 2 + 2 = 16 bytes. Each measureOne()
// must count exactly what its storeOne() writes, as the stores have no bounds check.
template <typename M>
void writeFields(Writer& w, const M& m, FieldWriter fw = {}) {
    M::fields(m, [&fw](const auto&... fields) { fw.measure(fields...); });
    fw.at = w.grow(fw.size);
    M::fields(m, [&fw](const auto&... fields) { fw.store(fields...); });
}

// Reads fields in order; every read past the end, or of a text or count longer than it may
// be, fails the reader. Counted bytes go into the message's storage, which is reused.
struct FieldReader {
    Reader& r;
    bool stopped = false;

    // A fold over the comma operator runs left to right, so fields are read in wire order, and an
    // EndIf condition sees the values that the fields before it have just put into the message.
    template <typename... Fields>
    void operator()(Fields&&... fields) {
        (readOne(fields), ...);
    }
    template <typename T>
    void readOne(T& v) {
        if (stopped) return;
        using Word = typename WordOf<T>::type;
        static_assert(kWord<T>, "a field is a word, a text or bytes");
        Word word = 0;
        // No check for failure is needed here: a failed Reader gives 0 and readFields() tests it
        // at the end. An enum takes whatever number came, so a range check belongs in valid(), as
        // AnswerView does for its kind.
        if constexpr (sizeof(Word) == 1)
            word = static_cast<Word>(r.u8());
        else if constexpr (sizeof(Word) == 2)
            word = static_cast<Word>(r.u16());
        else if constexpr (sizeof(Word) == 4)
            word = static_cast<Word>(r.u32());
        else
            word = static_cast<Word>(r.u64());
        v = static_cast<T>(word);
    }
    template <typename S>
    void readOne(field::Text<S>& t) {
        if (!stopped) t.value = r.text(t.max);
    }
    template <typename B>
    void readOne(field::Counted<B>& c) {
        if (stopped) return;
        const uint32_t n = r.u32();
        const uint8_t* p = n > c.max ? nullptr : r.bytes(n);
        // bytes() was not called for a count over the maximum, so the reader has to be failed by
        // hand; the payload might well hold that many bytes. The message's bytes are then cleared,
        // so that reused storage does not keep those of an earlier request.
        if (n > c.max) r.fail();
        if (p)
            c.value.assign(p, p + n);
        else
            c.value.clear();
    }
    template <typename P, typename N>
    void readOne(field::CountedView<P, N>& c) {
        if (stopped) return;
        c.size = r.u32();
        if (c.size > c.max) r.fail();
        // The view points into the payload and lives only as long as it does. After a failure the
        // pointer is null while the size may still hold the refused count, so neither is of use
        // unless the whole read succeeded.
        c.data = r.ok() ? r.bytes(c.size) : nullptr;
    }
    template <typename B>
    void readOne(field::Rest<B>& rest) {
        if (stopped) return;
        // Takes all that is left, whatever the length, so a field of this kind has to be the last
        // in its message.
        const std::size_t n = r.left();
        const uint8_t* p = r.bytes(n);
        if (p) rest.value.assign(p, p + n);
    }
    template <typename F>
    void readOne(field::EndIf<F>& end) {
        if (stopped || !r.ok() || !end.stop()) return;
        // The unread bytes are consumed so that done() holds. A HELLO with the right magic and
        // version 3 thus decodes, with pointerBits, pid and program at their defaults, and its
        // version can be answered with a refusal.
        r.bytes(r.left());
        stopped = true;
    }
};

// Finds out whether a message has a valid() member. One without it, such as Refused, is accepted
// on its layout alone.
template <typename M, typename = void>
struct HasValid : std::false_type {};
template <typename M>
struct HasValid<M, std::void_t<decltype(std::declval<const M&>().valid())>> : std::true_type {};

// Reads a whole payload into `m`: false unless it is exactly the message's layout and valid.
template <typename M>
bool readFields(const uint8_t* data, std::size_t size, M& m) {
    Reader r(data, size);
    M::fields(m, FieldReader{r});
    // Refuses both short and overlong payloads: a Close takes 4 bytes, so with 3 the read fails,
    // and with 5 one byte is left over.
    if (!r.done()) return false;
    if constexpr (HasValid<M>::value) return m.valid();
    return true;
}

template <typename M>
std::optional<M> decodeMessage(const uint8_t* data, std::size_t size) {
    M m;
    if (!readFields(data, size, m)) return std::nullopt;
    return m;
}

}  // namespace

const char* frameTypeName(FrameType type) {
    switch (type) {
#define HRX_FRAME_TYPE_NAME(name, number, text) \
    case FrameType::name:                       \
        return text;
        HRX_FRAME_TYPES(HRX_FRAME_TYPE_NAME)
#undef HRX_FRAME_TYPE_NAME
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
    // Copying the bytes is the defined way to get at a double's bits; a pointer cast would break
    // the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    return u64(bits);
}
Writer& Writer::bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const uint8_t*>(data);
    if (size != 0) out_.insert(out_.end(), p, p + size);
    return *this;
}
// The pointer is good only until the buffer next grows, since resize() may move it. The offset is
// taken first for the same reason.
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
    // Compares with what is left instead of adding to at_, which could overflow for a huge size.
    // at_ stays at or below size_, so the subtraction cannot wrap. Once failed, later reads fail
    // too, even ones that would fit.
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
    // Separate statements fix the order, low half first. With 4 to 7 bytes left the low half is
    // read and the high one is 0, so the value counts only while ok() holds.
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
    // The four reads take 4 + 2 + 2 + 4 = 12 bytes, just the header, so none can fail. Whether the
    // whole frame has arrived is not checked here; next() does that.
    Reader r(data, kHeaderBytes);
    FrameHeader h;
    h.length = r.u32();
    const uint16_t type = r.u16();
    h.flags = r.u16();
    h.tag = r.u32();
    // This lower bound keeps next() from wrapping round when it subtracts the header from the
    // length. The upper bound below limits what space() allocates, to 65548 bytes.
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
    // A placeholder until endFrame(): a frame sent with it would be refused, 0 being below the
    // header's length.
    storeLe<uint32_t>(p, 0);
    storeLe(p + 4, static_cast<uint16_t>(type));
    storeLe<uint16_t>(p + 6, 0);
    storeLe(p + 8, tag);
}

void endFrame(Bytes& frame) {
    // Counts the whole buffer, header included, so `frame` must hold this one frame, begun by
    // beginFrame(). A 4-byte payload gives 16. The maximum is not checked here.
    storeLe(frame.data(), static_cast<uint32_t>(frame.size()));
}

// ---- Messages --------------------------------------------------------------------------------

#define HRX_MESSAGE_CODEC(Message)                                                  \
    Bytes encode(const Message& m) {                                                \
        Bytes b;                                                                    \
        Writer w(b);                                                                \
        writeFields(w, m);                                                          \
        return b;                                                                   \
    }                                                                               \
    std::optional<Message> decode##Message(const uint8_t* data, std::size_t size) { \
        return decodeMessage<Message>(data, size);                                  \
    }
HRX_MESSAGES(HRX_MESSAGE_CODEC)
#undef HRX_MESSAGE_CODEC

void writeControl(Writer& w, const Control& fields, const uint8_t* in, uint32_t inSize) {
    // Both passes use the caller's bytes in place of `fields.in`. The other fields take 21 bytes
    // and the count 4, so an `inSize` of 8 makes 33 bytes. A size over kMaxRequestBytes is written
    // as given and refused by the decoder.
    FieldWriter fw;
    fw.bytesGiven = true;
    fw.bytes = in;
    fw.bytesSize = inSize;
    writeFields(w, fields, fw);
}
// When this returns false, `m` may already be partly overwritten and must not be used as a
// request.
bool decodeControlInto(const uint8_t* data, std::size_t size, Control* m) {
    return readFields(data, size, *m);
}

void writeAnswer(Writer& w, AnswerKind kind, uint32_t error, const uint8_t* reply,
                 uint32_t replyBytes) {
    // valid() is not called when writing, so the caller must pass parts that agree: a nonzero
    // error with kRefused and only then, and reply bytes only with kDone.
    writeFields(w, AnswerView{kind, error, reply, replyBytes});
}
Bytes encode(const Answer& m) {
    Bytes b;
    Writer w(b);
    writeAnswer(w, m.kind, m.error, m.reply.data(), static_cast<uint32_t>(m.reply.size()));
    return b;
}
std::optional<AnswerView> decodeAnswerView(const uint8_t* data, std::size_t size) {
    return decodeMessage<AnswerView>(data, size);
}
std::optional<Answer> decodeAnswer(const uint8_t* data, std::size_t size) {
    const auto view = decodeAnswerView(data, size);
    if (!view) return std::nullopt;
    Answer m;
    m.kind = view->kind;
    m.error = view->error;
    // The copy makes the Answer independent of `data`, which the view still points into.
    m.reply.assign(view->reply, view->reply + view->replyBytes);
    return m;
}

bool decodeEmpty(const uint8_t*, std::size_t size) {
    return size == 0;
}

// ---- FrameAssembler ----------------------------------------------------------------------

FrameAssembler::Space FrameAssembler::space() {
    // Whatever is left of a frame moves to the front, so that a whole frame always fits.
    if (begin_ != 0) {
        // The two ranges may overlap, hence memmove. This move is what ends the life of the
        // payload pointers that next() gave out.
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    // A buffer that grew for a long frame goes back to its first size once that has been
    // taken: a connection holds a long frame's bytes only while one comes.
    if (end_ == 0 && buffer_.size() > kKeptBytes) std::vector<uint8_t>(kInitialBytes).swap(buffer_);
    if (!failed_ && end_ >= kHeaderBytes) {
        // A malformed header is passed over here and left for next() to report. With 4096 bytes
        // held of a 10000-byte frame, the buffer grows to 10000 and the space returned is 5904.
        if (auto header = decodeHeader(buffer_.data(), end_)) {
            if (header->length > buffer_.size()) buffer_.resize(header->length);
        }
    }
    // Take frames with next() until it gives none before asking for space: a full buffer whose
    // first frame is still untaken leaves a size of 0.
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
    // Nothing is consumed for a partial frame, so the same header is decoded again once more bytes
    // are committed.
    if (end_ - begin_ < header->length) return std::nullopt;
    Frame frame{*header, buffer_.data() + begin_ + kHeaderBytes, header->length - kHeaderBytes};
    // Only the start moves on; the bytes stay put, so several frames from one read can be taken
    // and used together before the next space().
    begin_ += header->length;
    return frame;
}

}  // namespace hrx::service
