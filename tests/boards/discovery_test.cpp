// Board discovery through the scripted driver: the probe search, the exact request words, and
// reply words handed back unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/driver.h"

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::concat;
using hrx::test::le16;
using hrx::test::le32;
using hrx::test::Reply;

// Runs HRXFindBoardNo, HRXFindSerialNo and HRXEnumerateBoards against published device names and
// compares the result, the recorded request and the caller's destinations with the script. The
// three calls share one path: check the system, open board 0 of one kind after another until one
// opens, send one request, close the probe, then copy the reply out. Replies are built as raw
// little-endian bytes, so field offsets are tested too. This list holds the kinds and also the
// expected search order, so its sequence matters.
const std::vector<std::string> kProbeOrder = {"PIO", "DIO", "ADC", "WDT", "RLY"};

// basePath("DIO", 1) gives \\.\PCIDIO1_0000. The discovery calls open number 0 only, so a path
// with another number serves as a board they must not find.
std::string basePath(const std::string& kind, int number = 0) {
    return "\\\\.\\PCI" + kind + std::to_string(number) + "_0000";
}

// Builds the 12-byte find reply: status at offset 0, a at 4, b at 8 and two filler bytes at 10.
// The filler is nonzero, so a value that wrongly took it in would differ from the expected one.
Bytes findReply(uint32_t status, uint32_t a, uint16_t b) {
    return concat({le32(status), le32(a), le16(b), Bytes{0xEE, 0xEE}});
}

// The fixture checks that no probe stays open.
class DiscoveryTest : public hrx::test::CoreTest {
protected:
    // Destinations with values that no reply gives, to see whether they were written.
    uint32_t replyA_ = 0xAAAAAAAAu;
    uint16_t replyB_ = 0xBBBB;
    uint32_t replyC_ = 0xCCCCCCCCu;
};

TEST_F(DiscoveryTest, FindBoardNoSendsTheKeyAndReturnsTheReplyUnchanged) {
    driver.publish(basePath("PIO"));
    driver.script(Reply::now(findReply(0, 0x11223344u, 0x5566)));
    EXPECT_EQ(HRX_OK, HRXFindBoardNo(0x12345678u, &replyA_, &replyB_));

    ASSERT_EQ(1u, driver.requestCount());
    const auto request = driver.lastRequest();
    EXPECT_EQ(basePath("PIO"), request.device);
    EXPECT_EQ(IOCTL_HRX_FIND_BOARD, request.code);
    EXPECT_EQ(le32(0x12345678u), request.input);
    // The request asks for 4 + 4 + 2 + 2 = 12 bytes, the exact size findReply builds.
    EXPECT_EQ(12u, request.outputSize);
    EXPECT_FALSE(request.overlapped);
    EXPECT_EQ(0x11223344u, replyA_);
    EXPECT_EQ(0x5566, replyB_);
}

TEST_F(DiscoveryTest, NonzeroStatusWordsAreReturnedWithTheDestinationsWritten) {
    driver.publish(basePath("DIO"));
    // The status is the driver's own word and becomes the return value bit for bit: 0x80000001
    // comes back as a negative int32_t. The values are still delivered, so a nonzero result does
    // not mean that the destinations were left alone.
    for (uint32_t status : {53u, 402u, 0x80000001u}) {
        driver.script(Reply::now(findReply(status, status + 1, 0xFFFF)));
        EXPECT_EQ(static_cast<int32_t>(status), HRXFindBoardNo(7, &replyA_, &replyB_));
        EXPECT_EQ(status + 1, replyA_);
        EXPECT_EQ(0xFFFF, replyB_);

        // The enumerate reply is 16 bytes: status, a 32-bit value, a 16-bit value, two padding
        // bytes and a second 32-bit value at offset 12.
        driver.script(Reply::now(concat({le32(status), le32(1), le16(2), le16(0), le32(3)})));
        EXPECT_EQ(static_cast<int32_t>(status),
                  HRXEnumerateBoards(0, &replyA_, &replyB_, &replyC_));
        EXPECT_EQ(1u, replyA_);
        EXPECT_EQ(2u, replyB_);
        EXPECT_EQ(3u, replyC_);
    }
}

TEST_F(DiscoveryTest, FindSerialNoExchangesTheHalvesOfTheKey) {
    driver.publish(basePath("ADC"));
    struct Case {
        uint32_t key;
        uint32_t sent;
    };
    // The 16-bit halves change places and the bytes inside each half keep their order: 0x89ABCDEF
    // is sent as 0xCDEF89AB. A key with equal halves, 0x12341234, is sent as it is.
    for (const Case& c : {Case{0x00020001u, 0x00010002u}, Case{0x12341234u, 0x12341234u},
                          Case{0xFFFF0000u, 0x0000FFFFu}, Case{0x89ABCDEFu, 0xCDEF89ABu}}) {
        driver.script(Reply::now(findReply(0, 9, 8)));
        EXPECT_EQ(HRX_OK, HRXFindSerialNo(c.key, &replyA_, &replyB_));
        const auto bySerial = driver.lastRequest();
        EXPECT_EQ(IOCTL_HRX_FIND_BOARD, bySerial.code);
        EXPECT_EQ(le32(c.sent), bySerial.input) << std::hex << c.key;
        EXPECT_EQ(9u, replyA_);
        EXPECT_EQ(8u, replyB_);

        // The same request as HRXFindBoardNo with the exchanged key.
        HRXFindBoardNo(c.sent, &replyA_, &replyB_);
        // Only the bytes sent are compared. No reply was scripted for this second call, so its
        // result is not looked at.
        EXPECT_EQ(bySerial.input, driver.lastRequest().input);
    }
}

TEST_F(DiscoveryTest, EnumerateBoardsSendsTheIndexZeroExtendedAndCopiesTheReply) {
    driver.publish(basePath("RLY"));
    driver.script(Reply::now(
        concat({le32(0), le32(0xDEADBEEFu), le16(0x1234), Bytes{0xEE, 0xEE}, le32(0xCAFEF00Du)})));
    EXPECT_EQ(HRX_OK, HRXEnumerateBoards(65535, &replyA_, &replyB_, &replyC_));

    const auto request = driver.lastRequest();
    EXPECT_EQ(basePath("RLY"), request.device);
    EXPECT_EQ(IOCTL_HRX_ENUMERATE_BOARDS, request.code);
    // Index 65535 has bit 15 set, so a sign extension from 16 bits would send 0xFFFFFFFF here
    // instead of 0x0000FFFF.
    EXPECT_EQ(le32(0x0000FFFFu), request.input);
    // These 16 bytes are 4 + 4 + 2 + 2 + 4. The last value is read from offset 12, behind the two
    // 0xEE bytes.
    EXPECT_EQ(16u, request.outputSize);
    EXPECT_FALSE(request.overlapped);
    EXPECT_EQ(0xDEADBEEFu, replyA_);
    EXPECT_EQ(0x1234, replyB_);
    EXPECT_EQ(0xCAFEF00Du, replyC_);
}

// With board 0 of only one kind installed, every kind before it is tried in order and the
// request goes to that kind's base device; a kind after the first that opens is never tried.
TEST_F(DiscoveryTest, ProbeSearchTriesTheKindsInOrderAndStopsAtTheFirstThatOpens) {
    for (size_t found = 0; found < kProbeOrder.size(); ++found) {
        hrx::test::ScriptedDriver installed;
        installed.publish(basePath(kProbeOrder[found]));
        installed.publish(basePath("RLY", 1));
        if (found + 1 < kProbeOrder.size()) installed.publish(basePath(kProbeOrder.back()));

        hrx::harness::resetHarness();
        EXPECT_EQ(HRX_OK, HRXFindBoardNo(1, &replyA_, &replyB_));
        EXPECT_EQ(found + 1, hrx::harness::callCount(OsCall::CreateFileA)) << kProbeOrder[found];
        EXPECT_EQ(basePath(kProbeOrder[found]), installed.lastRequest().device);

        hrx::harness::resetHarness();
        EXPECT_EQ(HRX_OK, HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_));
        EXPECT_EQ(found + 1, hrx::harness::callCount(OsCall::CreateFileA)) << kProbeOrder[found];
        EXPECT_EQ(basePath(kProbeOrder[found]), installed.lastRequest().device);
        EXPECT_EQ(2u, installed.requestCount());
    }
}

TEST_F(DiscoveryTest, WithoutAnyBoardZeroNothingIsSentAndNothingWritten) {
    for (const std::string& kind : kProbeOrder) driver.publish(basePath(kind, 1));
    EXPECT_EQ(HRX_INVALID_SERIALNO, HRXFindBoardNo(1, &replyA_, &replyB_));
    EXPECT_EQ(HRX_INVALID_SERIALNO, HRXFindSerialNo(1, &replyA_, &replyB_));
    EXPECT_EQ(HRXERR_PCI_BOARD_NOT_FOUND, HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_));
    EXPECT_EQ(15u, hrx::harness::callCount(OsCall::CreateFileA));
    EXPECT_EQ(0u, driver.requestCount());
    EXPECT_EQ(0xAAAAAAAAu, replyA_);
    EXPECT_EQ(0xBBBB, replyB_);
    EXPECT_EQ(0xCCCCCCCCu, replyC_);
}

TEST_F(DiscoveryTest, FailedRequestClosesTheProbeAndWritesNothing) {
    driver.publish(basePath("WDT"));
    driver.script(Reply::refuse(31));
    EXPECT_EQ(HRXERR_GETSERIALNO_FAILED, HRXFindBoardNo(1, &replyA_, &replyB_));
    driver.script(Reply::refuse(31));
    EXPECT_EQ(HRXERR_GETSERIALNO_FAILED, HRXFindSerialNo(1, &replyA_, &replyB_));
    driver.script(Reply::refuse(31));
    EXPECT_EQ(HRXERR_PCI_BOARD_NOT_FOUND, HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_));
    EXPECT_EQ(3u, hrx::harness::callCount(OsCall::CloseHandle));
    EXPECT_EQ(0u, hrx::harness::callCount(OsCall::GetLastError));
    EXPECT_EQ(0xAAAAAAAAu, replyA_);
    EXPECT_EQ(0xBBBB, replyB_);
    EXPECT_EQ(0xCCCCCCCCu, replyC_);
}

// A board 0 whose driver answers every request with `reply` and notes, when the probe is
// closed, what the caller's destinations held at that moment.
class ClosingProbe : public hrx::driver::Driver {
public:
    // Registers this object itself as the driver for the path, so it must stay at the same address
    // until the destructor withdraws it. The replyA pointer is borrowed and is read at every
    // close, so its target must still exist then.
    ClosingProbe(const std::string& path, Bytes reply, const uint32_t* replyA)
        : reply_(std::move(reply)), replyA_(replyA) {
        hrx::driver::publishDevice(path.c_str(), this, nullptr);
    }
    ~ClosingProbe() override { hrx::driver::withdrawDriver(this); }

    hrx::driver::Answer control(const hrx::driver::Request& request) override {
        // Copies no more than the caller has room for. One 16-byte reply therefore serves both
        // calls: a find request with 12 bytes takes the front part, and an enumerate request takes
        // it all.
        const DWORD bytes = std::min<DWORD>(request.outSize, static_cast<DWORD>(reply_.size()));
        std::memcpy(request.out, reply_.data(), bytes);
        return hrx::driver::Answer::done(bytes);
    }
    void close(void*) override {
        ++closes;
        // Runs inside the library call, while the probe is being closed, so it captures the
        // destination before the call has returned.
        replyAAtClose = *replyA_;
    }

    int closes = 0;
    uint32_t replyAAtClose = 0;

private:
    Bytes reply_;
    const uint32_t* replyA_;
};

TEST_F(DiscoveryTest, ProbeIsClosedBeforeTheDestinationsAreWritten) {
    ClosingProbe probe(basePath("PIO"),
                       concat({le32(0), le32(0x01020304u), le16(5), le16(0), le32(6)}), &replyA_);
    EXPECT_EQ(HRX_OK, HRXFindBoardNo(1, &replyA_, &replyB_));
    EXPECT_EQ(1, probe.closes);
    EXPECT_EQ(0xAAAAAAAAu, probe.replyAAtClose);
    EXPECT_EQ(0x01020304u, replyA_);

    // The first call has written 0x01020304 here. Without the marker put back, the value seen at
    // the second close would say nothing about the order.
    replyA_ = 0xAAAAAAAAu;
    EXPECT_EQ(HRX_OK, HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_));
    EXPECT_EQ(2, probe.closes);
    EXPECT_EQ(0xAAAAAAAAu, probe.replyAAtClose);
    EXPECT_EQ(0x01020304u, replyA_);
    EXPECT_EQ(6u, replyC_);
}

// The OS gate, the probes in order, the request and the close, and nothing else: no OS error
// is read.
TEST_F(DiscoveryTest, EachOperationCallsTheGateTheProbesTheRequestAndTheCloseInOrder) {
    driver.publish(basePath("ADC"));
    const std::vector<OsCall> expected = {OsCall::GetVersionExA,   OsCall::CreateFileA,
                                          OsCall::CreateFileA,     OsCall::CreateFileA,
                                          OsCall::DeviceIoControl, OsCall::CloseHandle};
    const std::function<int32_t()> calls[] = {
        [this] { return HRXFindBoardNo(1, &replyA_, &replyB_); },
        [this] { return HRXFindSerialNo(1, &replyA_, &replyB_); },
        [this] { return HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_); },
    };
    for (const auto& call : calls) {
        std::vector<OsCall> order;
        for (uint64_t k = 1; k <= expected.size(); ++k) {
            const size_t firedBefore = hrx::harness::firedFaults().size();
            hrx::harness::failNthCall(k, 31);
            call();
            const auto fired = hrx::harness::firedFaults();
            ASSERT_EQ(firedBefore + 1, fired.size()) << k;
            order.push_back(fired.back().osCall);
        }
        EXPECT_EQ(expected, order);

        const uint64_t before = hrx::harness::totalCalls();
        EXPECT_EQ(HRX_OK, call());
        EXPECT_EQ(before + expected.size(), hrx::harness::totalCalls());
    }
}

TEST_F(DiscoveryTest, AFailingCloseOfTheProbeDoesNotChangeTheResult) {
    driver.publish(basePath("PIO"));
    driver.script(Reply::now(findReply(0, 5, 6)));
    hrx::harness::failCalls(OsCall::CloseHandle, 0, 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRX_OK, HRXFindBoardNo(1, &replyA_, &replyB_));
    EXPECT_EQ(5u, replyA_);
    EXPECT_EQ(6u, replyB_);
}

TEST_F(DiscoveryTest, UnsupportedSystemIsRefusedBeforeAnyDeviceIsTouched) {
    driver.publish(basePath("PIO"));
    hrx::harness::setPlatform(VER_PLATFORM_WIN32_WINDOWS, 4, 0);
    EXPECT_EQ(HRXERR_UNSUPPORTED_OS, HRXFindBoardNo(1, &replyA_, &replyB_));
    EXPECT_EQ(HRXERR_UNSUPPORTED_OS, HRXFindSerialNo(1, nullptr, nullptr));
    EXPECT_EQ(HRXERR_UNSUPPORTED_OS, HRXEnumerateBoards(1, &replyA_, &replyB_, &replyC_));
    EXPECT_EQ(0u, hrx::harness::callCount(OsCall::CreateFileA));
    EXPECT_EQ(0xAAAAAAAAu, replyA_);
    EXPECT_EQ(0xBBBB, replyB_);
    EXPECT_EQ(0xCCCCCCCCu, replyC_);
}

TEST_F(DiscoveryTest, NullDestinationsAreRefusedBeforeAnyProbeOpens) {
    driver.publish(basePath("PIO"));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXFindBoardNo(1, nullptr, &replyB_));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXFindSerialNo(1, &replyA_, nullptr));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXEnumerateBoards(1, &replyA_, &replyB_, nullptr));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXEnumerateBoards(1, nullptr, &replyB_, &replyC_));
    EXPECT_EQ(0u, hrx::harness::callCount(OsCall::CreateFileA));
    EXPECT_EQ(0xAAAAAAAAu, replyA_);
    EXPECT_EQ(0xBBBB, replyB_);
}

}  // namespace
