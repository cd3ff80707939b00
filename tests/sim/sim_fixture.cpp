// The simulator tests' fixture.
#include "sim_fixture.h"

namespace hrx::simtest {

// Carries the simulator tests' requests to the devices and turns the replies into values that a
// test can compare. Byte helpers build little-endian input and take words out of replies; the
// request functions open a device, issue the call and keep both its outcome and its reply area.
// configure() and program() build on them for requests that answer with one status word. Handles
// from open() are collected in the fixture and closed in TearDown, so tests need not close them.
Bytes le16(uint16_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}
Bytes le32(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
// The top byte is widened before its shift, since a byte promotes to int and 0x80 << 24 does not
// fit there. at() throws on a reply that is too short instead of reading past it.
uint32_t word(const Bytes& b, std::size_t o) {
    return static_cast<uint32_t>(b.at(o) | b.at(o + 1) << 8 | b.at(o + 2) << 16) |
           static_cast<uint32_t>(b.at(o + 3)) << 24;
}
uint16_t half(const Bytes& b, std::size_t o) {
    return static_cast<uint16_t>(b.at(o) | b.at(o + 1) << 8);
}

void SimTest::SetUp() {
    ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);
}

void SimTest::TearDown() {
    // Handles are closed before the boards are reset, so the reset does not run with this test's
    // devices open.
    for (HANDLE h : handles_) CloseHandle(h);
    hrxsim_reset(HRXSIM_SET_DEFAULT);
}

HANDLE SimTest::open(const std::string& shortName, bool overlapped) {
    const std::string path = "\\\\.\\PCI" + shortName;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << shortName << " does not open";
    if (h != INVALID_HANDLE_VALUE) handles_.push_back(h);
    return h;
}

DWORD SimTest::openError(const std::string& shortName) {
    const std::string path = "\\\\.\\PCI" + shortName;
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(h);
    return 0;
}

Result SimTest::request(HANDLE device, DWORD code, const Bytes& in, DWORD outSize) {
    // Filling with 0xEE lets a test tell bytes that the driver wrote, zeros included, from bytes
    // it left alone.
    Result r{false, 0, Bytes(outSize, 0xEE)};
    Bytes input = in;
    DWORD returned = 0;
    r.ok = DeviceIoControl(device, code, input.empty() ? nullptr : input.data(),
                           static_cast<DWORD>(input.size()), outSize ? r.reply.data() : nullptr,
                           outSize, &returned, nullptr) == TRUE;
    if (!r.ok) r.error = GetLastError();
    return r;
}

Result SimTest::request(const std::string& shortName, DWORD code, const Bytes& in, DWORD outSize) {
    HANDLE h = open(shortName);
    Result r = request(h, code, in, outSize);
    handles_.pop_back();
    CloseHandle(h);
    return r;
}

// Sends five little-endian words, with negative arguments in two's complement: -1 goes out as FF
// FF FF FF. A nonzero status does not fail the test here; only a refused request does.
uint32_t SimTest::configure(const std::string& board, DWORD code, uint32_t unit, int32_t w1,
                            int32_t w2, int32_t w3, int32_t w4) {
    Result r =
        request(board + "_0000", code,
                cat({le32(unit), le32(static_cast<uint32_t>(w1)), le32(static_cast<uint32_t>(w2)),
                     le32(static_cast<uint32_t>(w3)), le32(static_cast<uint32_t>(w4))}),
                4);
    EXPECT_TRUE(r.ok) << "configuration refused with " << r.error;
    return r.ok ? word(r.reply, 0) : 0xFFFFFFFFu;
}

uint32_t SimTest::program(const std::string& counter, uint8_t control, uint16_t count,
                          uint8_t input) {
    Result r =
        request(counter, IOCTL_HRX_PROGRAM_COUNTER,
                {control, static_cast<uint8_t>(count), static_cast<uint8_t>(count >> 8), input}, 4);
    EXPECT_TRUE(r.ok);
    return r.ok ? word(r.reply, 0) : 0xFFFFFFFFu;
}

Overlapped::Overlapped(HANDLE device, DWORD code, const Bytes& in, DWORD outSize)
    : reply_(outSize, 0xEE) {
    // The event is manual-reset, so done() can be asked repeatedly without using up the signal.
    ov_.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    Bytes input = in;
    DWORD returned = 0;
    const BOOL ok = DeviceIoControl(device, code, input.empty() ? nullptr : input.data(),
                                    static_cast<DWORD>(input.size()),
                                    outSize ? reply_.data() : nullptr, outSize, &returned, &ov_);
    // A call that completes at once leaves both fields at their defaults. ERROR_IO_PENDING means
    // started; another error means refused, and pending_ stays false.
    if (!ok) {
        startError_ = GetLastError();
        pending_ = startError_ == ERROR_IO_PENDING;
    }
}

Overlapped::~Overlapped() {
    CloseHandle(ov_.hEvent);
}

bool Overlapped::done(DWORD milliseconds) {
    // A timeout of 0 only polls.
    return WaitForSingleObject(ov_.hEvent, milliseconds) == WAIT_OBJECT_0;
}

}  // namespace hrx::simtest
