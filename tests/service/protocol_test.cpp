// The frame format: headers are checked before a frame's bytes are taken, every message decodes
// back to what was encoded, and a payload that is short, long or out of range is refused.
#include "service/wire/protocol.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

namespace hrx::service {
namespace {

// Builds only the 12 bytes of a header (4 + 2 + 2 + 4) and checks nothing, so tests can put
// malformed values in it. The length counts the header itself: a frame without payload announces
// kHeaderBytes.
Bytes header(uint32_t length, uint16_t type, uint16_t flags = 0, uint32_t tag = 7) {
    Bytes b;
    Writer(b).u32(length).u16(type).u16(flags).u32(tag);
    return b;
}

TEST(FrameHeader, AcceptsKnownTypesAndRefusesEveryMalformedField) {
    // The accepted rows sit right at the limits, kHeaderBytes and kMaxFrameBytes, and the refused
    // lengths are one step beyond them, so an off-by-one in either comparison shows.
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"ping", header(kHeaderBytes, 39), true},
        {"largest frame", header(kMaxFrameBytes, 34), true},
        {"length below the header", header(kHeaderBytes - 1, 39), false},
        {"oversized", header(kMaxFrameBytes + 1, 34), false},
        {"unknown type", header(kHeaderBytes, 999), false},
        {"type 0", header(kHeaderBytes, 0), false},
        {"reserved flags", header(kHeaderBytes, 39, 1), false},
    };
    for (const Case& c : cases) {
        std::string error;
        // Just the header is passed, even for the row that announces kMaxFrameBytes, so the
        // verdict cannot depend on the payload having arrived.
        const auto h = decodeHeader(c.bytes.data(), c.bytes.size(), &error);
        EXPECT_EQ(h.has_value(), c.ok) << c.what;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
    const Bytes shortHeader = header(kHeaderBytes, 39);
    // The bytes are a valid header and only the size given is one too small, so the refusal can
    // come from nothing but the size check. The error argument may be left out.
    EXPECT_FALSE(decodeHeader(shortHeader.data(), kHeaderBytes - 1));
}

TEST(FrameMessages, DecodeToWhatWasEncoded) {
    // The fields get values that differ from one another, except for two that are 1, so that
    // encoder and decoder disagreeing on the order of fields would show in the comparisons.
    Control c;
    c.handle = 3;
    c.code = 0x222004;
    c.outSize = 4;
    c.flags = kControlOverlapped;
    c.request = 9;
    c.sharedBuffers = 1;
    c.in = {1, 2, 3, 4, 5};
    const Bytes b = encode(c);
    const auto d = decodeControl(b.data(), b.size());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->handle, 3u);
    EXPECT_EQ(d->code, 0x222004u);
    EXPECT_EQ(d->outSize, 4u);
    EXPECT_EQ(d->flags, uint32_t{kControlOverlapped});
    EXPECT_EQ(d->request, 9u);
    EXPECT_EQ(d->sharedBuffers, 1);
    EXPECT_EQ(d->in, c.in);

    // Magic and version keep their defaults, which must be the current ones: a HELLO of another
    // version is not read past its version.
    Hello h;
    h.pointerBits = 64;
    h.pid = 1234;
    h.program = "acquire";
    const Bytes hb = encode(h);
    const auto hd = decodeHello(hb.data(), hb.size());
    ASSERT_TRUE(hd);
    EXPECT_EQ(hd->program, "acquire");
    EXPECT_EQ(hd->pid, 1234u);

    Answer a{AnswerKind::kDone, 0, {0xAA, 0xBB}};
    const Bytes ab = encode(a);
    const auto ad = decodeAnswer(ab.data(), ab.size());
    ASSERT_TRUE(ad);
    EXPECT_EQ(ad->reply, a.reply);

    // After C++ escaping the name is \\.\PCIPIO0_550A, so backslashes have to survive the round
    // trip as well.
    Open o{0xC0000000u, 0, 0x40000000u, "\\\\.\\PCIPIO0_550A"};
    const Bytes ob = encode(o);
    const auto od = decodeOpen(ob.data(), ob.size());
    ASSERT_TRUE(od);
    EXPECT_EQ(od->name, o.name);
}

// Every frame type keeps its number on the wire and its name in the log; numbers between them
// are no frame type.
TEST(FrameHeader, EveryFrameTypeHasItsNumberAndName) {
    const std::pair<uint16_t, const char*> types[] = {
        {1, "HELLO"},      {2, "ATTACH"},       {16, "WELCOME"},  {17, "REFUSED"}, {18, "COMPLETE"},
        {19, "PROGRESS"},  {20, "SHUTDOWN"},    {32, "OPEN"},     {33, "CLOSE"},   {34, "CONTROL"},
        {35, "WAIT"},      {36, "SIMCALL"},     {37, "STATUS"},   {38, "STOP"},    {39, "PING"},
        {64, "ATTACHED"},  {65, "OPENED"},      {66, "CLOSED"},   {67, "ANSWER"},  {68, "WAITED"},
        {69, "SIMRESULT"}, {70, "STATUSREPLY"}, {71, "STOPPING"}, {72, "PONG"},
    };
    int known = 0;
    for (uint32_t number = 0; number <= 0xFFFF; ++number)
        known += isKnownFrameType(static_cast<uint16_t>(number));
    EXPECT_EQ(known, static_cast<int>(std::size(types)));
    for (const auto& [number, name] : types) {
        EXPECT_TRUE(isKnownFrameType(number)) << name;
        EXPECT_STREQ(frameTypeName(static_cast<FrameType>(number)), name) << number;
    }
}

Bytes hex(const char* text) {
    Bytes b;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        b.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return b;
}

// Each message's payload, byte for byte, and the same bytes decoded and encoded again: what a
// client or service of this protocol version sends and expects.
TEST(FrameMessages, EncodeToTheirLayoutByteForByte) {
    Hello hello;
    hello.pointerBits = 64;
    hello.pid = 0x1234;
    hello.program = "ab";
    Control control;
    control.handle = 3;
    control.code = 0x222004;
    control.outSize = 4;
    control.flags = kControlOverlapped | kControlSynchronous;
    control.request = 9;
    control.sharedBuffers = 2;
    control.in = {0xA1, 0xA2};
    struct Case {
        const char* what;
        Bytes encoded;
        const char* bytes;
        std::function<std::optional<Bytes>(const Bytes&)> again;
    };
    auto again = [](auto decode) {
        return [decode](const Bytes& b) -> std::optional<Bytes> {
            const auto m = decode(b.data(), b.size());
            if (!m) return std::nullopt;
            return encode(*m);
        };
    };
    const Case cases[] = {
        {"HELLO", encode(hello), "48525853 0200 4000 34120000 0200 6162", again(decodeHello)},
        {"REFUSED", encode(Refused{RefusalReason::kTooManyClients, 2, "full"}),
         "03000000 0200 0400 66756c6c", again(decodeRefused)},
        {"WELCOME", encode(Welcome{2, 0x4242, 7}), "0200 42420000 07000000", again(decodeWelcome)},
        {"OPEN", encode(Open{0xC0000000u, 1, 0x40000000u, "PIO0"}),
         "000000c0 01000000 00000040 0400 50494f30", again(decodeOpen)},
        {"OPENED", encode(Opened{0, 5}), "00000000 05000000", again(decodeOpened)},
        {"CLOSE", encode(Close{5}), "05000000", again(decodeClose)},
        {"CLOSED", encode(Closed{6}), "06000000", again(decodeClosed)},
        {"CONTROL", encode(control),
         "03000000 04202200 04000000 03000000 09000000 02 02000000 a1a2", again(decodeControl)},
        {"ANSWER", encode(Answer{AnswerKind::kDone, 0, {0xAA, 0xBB}}),
         "00000000 00000000 02000000 aabb", again(decodeAnswer)},
        {"ANSWER refused", encode(Answer{AnswerKind::kRefused, 1360, {}}),
         "02000000 50050000 00000000", again(decodeAnswer)},
        {"COMPLETE", encode(Complete{9, 0, {1, 2, 3}}), "09000000 00000000 03000000 010203",
         again(decodeComplete)},
        {"PROGRESS", encode(Progress{9}), "09000000", again(decodeProgress)},
        {"WAIT", encode(Wait{9}), "09000000", again(decodeWait)},
        {"SIMCALL", encode(SimCall{12, {1, 2}}), "0c00 0102", again(decodeSimCall)},
        {"SIMRESULT", encode(SimResult{-2, {7}}), "feffffff 07", again(decodeSimResult)},
        {"STATUSREPLY", encode(StatusReply{"up"}), "0200 7570", again(decodeStatusReply)},
        {"SHUTDOWN", encode(Shutdown{1167, "bye"}), "8f040000 0300 627965", again(decodeShutdown)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.encoded, hex(c.bytes)) << c.what;
        EXPECT_EQ(c.again(hex(c.bytes)), std::optional<Bytes>(hex(c.bytes))) << c.what;
    }

    // The in-place writers give the same bytes, the request or reply taken from where it is
    // (and nothing of the fields' own bytes).
    const uint8_t request[] = {0xA1, 0xA2};
    Bytes written;
    Writer w(written);
    Control fields = control;
    fields.in = {0xEE};
    writeControl(w, fields, request, sizeof request);
    EXPECT_EQ(written, encode(control));
    written.clear();
    writeControl(w, fields, nullptr, 0);
    fields.in.clear();
    EXPECT_EQ(written, encode(fields));
    written.clear();
    const uint8_t reply[] = {0xAA, 0xBB};
    writeAnswer(w, AnswerKind::kDone, 0, reply, sizeof reply);
    EXPECT_EQ(written, hex("00000000 00000000 02000000 aabb"));
}

// Each payload is refused when cut short, when a byte is left over, or when a field is out of
// range.
TEST(FrameMessages, RefuseShortLongAndOutOfRangePayloads) {
    using Decoder = std::function<bool(const Bytes&)>;
    // The four wrappers reduce each decoder to accepted or refused, which is all this test asks.
    const Decoder control = [](const Bytes& b) {
        return decodeControl(b.data(), b.size()).has_value();
    };
    const Decoder open = [](const Bytes& b) { return decodeOpen(b.data(), b.size()).has_value(); };
    const Decoder answer = [](const Bytes& b) {
        return decodeAnswer(b.data(), b.size()).has_value();
    };
    const Decoder hello = [](const Bytes& b) {
        return decodeHello(b.data(), b.size()).has_value();
    };

    Control c;
    // A request number of 0 is refused, as a later check shows, so a valid CONTROL has to set one.
    c.request = 1;
    c.in = {1, 2, 3};
    const Bytes good = encode(c);
    // The unchanged payload must pass first; otherwise the refusals below could have a cause other
    // than the byte removed or added.
    ASSERT_TRUE(control(good));
    EXPECT_FALSE(control(Bytes(good.begin(), good.end() - 1)));
    Bytes longer = good;
    longer.push_back(0);
    EXPECT_FALSE(control(longer));

    // Starts from a message that is valid but for the change applied to it, so each refusal is due
    // to that one field. The change runs after the request number is set, which lets a case put it
    // back to 0.
    auto controlWith = [](std::function<void(Control&)> change) {
        Control m;
        m.request = 1;
        change(m);
        return encode(m);
    };
    EXPECT_FALSE(control(controlWith([](Control& m) { m.request = 0; })));
    EXPECT_FALSE(control(controlWith([](Control& m) { m.flags = 4; })));
    EXPECT_FALSE(control(controlWith([](Control& m) { m.sharedBuffers = 4; })));
    // Both directions have the same limit: the reply size asked for here and the input bytes in
    // the next line are each one over kMaxRequestBytes.
    EXPECT_FALSE(control(controlWith([](Control& m) { m.outSize = kMaxRequestBytes + 1; })));
    EXPECT_FALSE(control(controlWith([](Control& m) { m.in.assign(kMaxRequestBytes + 1, 0); })));

    // A count that announces more bytes than the payload has.
    Bytes announced;
    // The count is the last field and nothing follows it. The payload is 5 * 4 + 1 + 4 = 25 bytes,
    // and 25 + 0xFFFFFFFF wraps to 24 in 32 bits, so a decoder that added before comparing could
    // take the count for one that fits.
    Writer(announced).u32(1).u32(2).u32(0).u32(0).u32(1).u8(0).u32(0xFFFFFFFF);
    EXPECT_FALSE(control(announced));

    // The explicit length of 6 keeps the NUL and the x behind it in the string; built from the
    // literal alone, the name would end at PIO0 and have nothing wrong with it.
    EXPECT_FALSE(open(encode(Open{0, 0, 0, std::string("PIO0\0x", 6)})));
    EXPECT_FALSE(open(encode(Open{0, 0, 0, std::string(kMaxNameBytes + 1, 'A')})));

    EXPECT_FALSE(answer(encode(Answer{AnswerKind::kRefused, 0, {}})));   // refused without error
    EXPECT_FALSE(answer(encode(Answer{AnswerKind::kPending, 0, {1}})));  // pending with a reply
    Bytes unknownKind;
    // The two zeros after the kind stand for no error and an empty reply, which leaves the kind as
    // the reason for the refusal.
    Writer(unknownKind).u32(3).u32(0).u32(0);
    EXPECT_FALSE(answer(unknownKind));

    Hello wrongMagic;
    wrongMagic.magic = 0x12345678;
    EXPECT_FALSE(hello(encode(wrongMagic)));
}

// A HELLO of another protocol version is read as far as its version, whatever follows, so that
// the service can refuse it with a clear message.
TEST(FrameMessages, HelloOfAnotherVersionDecodesForItsRefusal) {
    Bytes b;
    // The 15 bytes are the text without its terminating NUL; they match no HELLO layout, so
    // decoding succeeds only if it stops after the version.
    Writer(b).u32(kMagic).u16(kProtocolVersion + 1).bytes("anything at all", 15);
    const auto h = decodeHello(b.data(), b.size());
    ASSERT_TRUE(h);
    EXPECT_EQ(h->version, kProtocolVersion + 1);
}

// Copies bytes in as a socket reader would: ask for space, fill at most that much, commit what was
// written. It never calls next(), so it suits input that fits without frames being taken out in
// between. The chunk must not be 0, or the loop would make no progress.
void feed(FrameAssembler& frames, const Bytes& bytes, std::size_t chunk) {
    for (std::size_t at = 0; at < bytes.size();) {
        // Asked for again in every round, since commit() uses up part of the space handed out
        // before.
        const FrameAssembler::Space space = frames.space();
        const std::size_t n = std::min({chunk, space.size, bytes.size() - at});
        std::memcpy(space.data, bytes.data() + at, n);
        frames.commit(n);
        at += n;
    }
}

TEST(FrameAssembler, CollectsFramesSplitAnywhereAndLargerThanItsFirstBuffer) {
    const Bytes big(20000, 0x5A);
    Bytes stream = encodeFrame(FrameType::kPing, 1, {});
    const Bytes second = encodeFrame(FrameType::kSimCall, 2, big);
    stream.insert(stream.end(), second.begin(), second.end());
    // Single bytes split every field, 5 does not divide the 12-byte header and so cuts across its
    // fields, and 4096 can bring the whole PING and the start of the second frame in one piece.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{4096}}) {
        FrameAssembler frames;
        std::vector<uint32_t> tags;
        std::size_t bigPayload = 0;
        for (std::size_t at = 0; at < stream.size();) {
            const FrameAssembler::Space space = frames.space();
            const std::size_t n = std::min({chunk, space.size, stream.size() - at});
            std::memcpy(space.data, stream.data() + at, n);
            frames.commit(n);
            at += n;
            // Drained in a loop because one commit may complete more than one frame, and an empty
            // result only means that more bytes are needed.
            while (auto f = frames.next()) {
                tags.push_back(f->header.tag);
                if (f->header.type == FrameType::kSimCall) bigPayload = f->payloadSize;
            }
        }
        EXPECT_EQ(tags, (std::vector<uint32_t>{1, 2})) << chunk;
        EXPECT_EQ(bigPayload, big.size()) << chunk;
        // An empty next() looks the same for an incomplete frame and a broken stream; failed()
        // tells them apart.
        EXPECT_FALSE(frames.failed());
    }
}

TEST(FrameAssembler, StopsAtAMalformedHeaderWithoutGrowing) {
    FrameAssembler frames;
    // Only the 12 header bytes are fed, in one piece as the chunk is 64; none of the announced
    // 0x7FFFFFFF bytes follow.
    feed(frames, header(0x7FFFFFFF, 34), 64);
    EXPECT_FALSE(frames.next());
    EXPECT_TRUE(frames.failed());
    EXPECT_EQ(frames.error(), "oversized frame");
    // Asking for space is where the buffer would grow for the frame under way, so the capacity is
    // checked only after this call.
    frames.space();
    EXPECT_EQ(frames.capacity(), FrameAssembler::kInitialBytes);
}

}  // namespace
}  // namespace hrx::service
