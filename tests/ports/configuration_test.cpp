// Configuration requests through the scripted driver: the five words each member sends, its
// argument checks, and the base device closed after a request that fails.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::test::Bytes;
using hrx::test::concat;
using hrx::test::le32;
using hrx::test::Reply;

// A digital I/O board that HRXGetBoardId identified, its base device open.
class ConfigurationTest : public hrx::test::CoreTest {
protected:
    // The requests sent while identifying the board are dropped last, so a test that expects a
    // request count of 0 or 1 counts only its own calls.
    void SetUp() override {
        CoreTest::SetUp();
        identify(board, HRX_BOARD_DIO, 0);
        driver.clearRequests();
    }
    void TearDown() override {
        // A test with a refused request ends with hBoard null, because the failing member closed
        // the device itself. Only a record that still holds its device is released here.
        if (board.hBoard != nullptr) HRXReleaseBoardId(&board);
        CoreTest::TearDown();
    }
    // Opens the base device again from the path kept in the record, since a failed member leaves
    // hBoard null but the board still identified. CreateFileA reports failure as
    // INVALID_HANDLE_VALUE, not as null, so the check compares with that.
    void reopenBase() {
        board.hBoard = CreateFileA(board.path, GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(board.hBoard, INVALID_HANDLE_VALUE);
    }

    HRXBOARDID board{};
};

// Builds the 20-byte request, each word low byte first, so 0xFFFE becomes FE FF 00 00.
Bytes words(uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3, uint32_t w4) {
    return concat({le32(w0), le32(w1), le32(w2), le32(w3), le32(w4)});
}

// One member called with valid arguments, what it sends and its failure code.
struct Member {
    std::string name;
    // Takes the board as a parameter, so one entry can run on an open handle and again on a
    // cleared one.
    std::function<int32_t(HRXBOARDID*)> call;
    DWORD code;
    Bytes request;
    int32_t failureCode;
};

// The table drives the success, reply and failure tests. HRXInitPCIDio gets only the value 2 and
// must send 2, 0, 3, 3, 2 under the same control code as HRXInitIsoDigModes; HRXInitPCIRelay gets
// 3 and must send 3, 0, 1, 3, 0. The relay failure code is the bare number 130, which has no text
// in HRXErr2Txt.
std::vector<Member> members() {
    return {
        {"HRXInit8255Modes", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 7, 0, 3, 1, 7); },
         IOCTL_HRX_INIT_8255_MODES, words(7, 0, 3, 1, 7), HRXERR_INIT8255MODES_FAILED},
        {"HRXInitIsoDigModes",
         [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0xFFFF, 0, 0, 1, 3); },
         IOCTL_HRX_INIT_ISODIG_MODES, words(0xFFFF, 0, 0, 1, 3), HRXERR_INIT_ISODIG_MODES_FAILED},
        {"HRXInitPCIDio", [](HRXBOARDID* b) { return HRXInitPCIDio(b, 2); },
         IOCTL_HRX_INIT_ISODIG_MODES, words(2, 0, 3, 3, 2), HRXERR_INIT_ISODIG_MODES_FAILED},
        {"HRXInitAOutModes", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 1, 5, 2, 1, 0xFFFE); },
         IOCTL_HRX_INIT_AOUT_MODES, words(1, 5, 2, 1, 0xFFFE), HRXERR_INITAOUTMODES_FAILED},
        {"HRXInitPCIRelay", [](HRXBOARDID* b) { return HRXInitPCIRelay(b, 3); },
         IOCTL_HRX_INIT_PCI_RELAY, words(3, 0, 1, 3, 0), 130},
    };
}

TEST_F(ConfigurationTest, EachMemberSendsFiveWordsSynchronouslyOnTheBaseDevice) {
    for (const Member& member : members()) {
        SCOPED_TRACE(member.name);
        // Without this the count below would include the previous member's request.
        driver.clearRequests();
        EXPECT_EQ(member.call(&board), HRX_OK);
        // An assertion rather than an expectation, because lastRequest has nothing to describe if
        // no request arrived.
        ASSERT_EQ(driver.requestCount(), 1u);
        const hrx::test::RecordedRequest request = driver.lastRequest();
        EXPECT_EQ(request.device, std::string(board.path));
        EXPECT_EQ(request.code, member.code);
        EXPECT_EQ(request.input, member.request);
        // Four bytes hold the single reply word that the member returns as its result.
        EXPECT_EQ(request.outputSize, 4u);
        EXPECT_FALSE(request.overlapped);
    }
}

TEST_F(ConfigurationTest, ReplyWordIsReturnedUnchangedAndAnEmptyReplyReadsAsZero) {
    struct Case {
        Reply reply;
        int32_t expected;
    };
    // The word comes back as a signed 32-bit value, so 0xFFFFFFFF reads as -1. A reply shorter
    // than four bytes leaves the high bytes 0, so the single byte 07 gives 7 and no bytes at all
    // give 0.
    const Case cases[] = {
        {Reply::word(0x12345678), 0x12345678},
        {Reply::word(0xFFFFFFFF), -1},
        {Reply::now({}), 0},
        {Reply::now({0x07}), 7},
    };
    for (const Member& member : members()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(member.name + " " + std::to_string(c.expected));
            driver.script(c.reply);
            EXPECT_EQ(member.call(&board), c.expected);
        }
    }
    // An answered request, whatever its word, leaves the base device open.
    EXPECT_NE(board.hBoard, nullptr);
    // A non-null handle could still be a closed one, so a further request shows that the device
    // really answers.
    EXPECT_EQ(HRXInitPCIRelay(&board, 0), HRX_OK);
}

TEST_F(ConfigurationTest, FailedRequestClosesTheBaseDeviceAndLaterRequestsFailWithTheirCodes) {
    for (const Member& failing : members()) {
        SCOPED_TRACE(failing.name);
        // The first pass uses the handle from SetUp; later passes find it null after the failure
        // before them. The device count is taken after this step, so that it includes the reopened
        // device.
        if (board.hBoard == nullptr) reopenBase();
        const std::size_t devicesBefore = hrx::harness::liveDevices();
        driver.script(Reply::refuse(31));
        const uint64_t errorReads = hrx::harness::callCount(hrx::harness::OsCall::GetLastError);
        EXPECT_EQ(failing.call(&board), failing.failureCode);
        EXPECT_EQ(board.hBoard, nullptr);
        // The member must return its own fixed code without asking for the OS error, so the
        // refusal number 31 appears nowhere in the result.
        EXPECT_EQ(hrx::harness::callCount(hrx::harness::OsCall::GetLastError), errorReads);
        // One live device fewer proves that the handle was closed and not merely set to null.
        EXPECT_EQ(hrx::harness::liveDevices(), devicesBefore - 1);

        // Each later request still goes to DeviceIoControl, on the cleared handle, and its
        // failure closes that handle again.
        driver.clearRequests();
        // With five members in each loop, 25 pairs are tried, so no member's failure leaves the
        // record in a state that another handles differently.
        for (const Member& later : members()) {
            SCOPED_TRACE("then " + later.name);
            const uint64_t requests =
                hrx::harness::callCount(hrx::harness::OsCall::DeviceIoControl);
            const uint64_t closes = hrx::harness::callCount(hrx::harness::OsCall::CloseHandle);
            EXPECT_EQ(later.call(&board), later.failureCode);
            EXPECT_EQ(board.hBoard, nullptr);
            EXPECT_EQ(hrx::harness::callCount(hrx::harness::OsCall::DeviceIoControl), requests + 1);
            EXPECT_EQ(hrx::harness::callCount(hrx::harness::OsCall::CloseHandle), closes + 1);
        }
        // The requests were counted as OS calls but carried a null handle, so none of them reached
        // the scripted driver.
        EXPECT_EQ(driver.requestCount(), 0u);
    }
}

TEST_F(ConfigurationTest, RelayFailureCodeHasNoName) {
    // The refusal makes HRXInitPCIRelay return 130, and HRXErr2Txt then falls back to a text that
    // holds the number.
    driver.script(Reply::refuse(31));
    char text[200];
    HRXErr2Txt(HRXInitPCIRelay(&board, 0), text);
    EXPECT_STREQ(text, "Unknown error 130");
}

TEST_F(ConfigurationTest, ArgumentChecksRunInOrderAndSendNothing) {
    struct Case {
        std::string name;
        std::function<int32_t(HRXBOARDID*)> call;
        int32_t expected;
    };
    // Several rows carry a second bad argument to fix the order of the checks. In "8255 mode 1"
    // all three directions are 9, yet the mode code is returned. In "aout 0,1,1,3" the first
    // checked word, 0, has neither low bit, but the last, 3, has both, so the illegal combination
    // wins over the missing option. 0xFFFC counts as missing because only its two low bits matter.
    const Case cases[] = {
        {"8255 mode 1", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 1, 9, 9, 9); },
         HRXERR_UNSUPPORTED_8255_MODE},
        {"8255 A 2", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 2, 0, 3); },
         HRXERR_UNSUPPORTED_A_DIRECTION},
        {"8255 A -1", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, -1, 9, 9); },
         HRXERR_UNSUPPORTED_A_DIRECTION},
        {"8255 B 2", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 0, 2, 3); },
         HRXERR_UNSUPPORTED_B_DIRECTION},
        {"8255 C 2", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 0, 0, 2); },
         HRXERR_UNSUPPORTED_C_DIRECTION},
        {"8255 C 8", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 0, 0, 8); },
         HRXERR_UNSUPPORTED_C_DIRECTION},
        {"8255 C -5", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 0, 0, -5); },
         HRXERR_UNSUPPORTED_C_DIRECTION},
        {"isodig mode 1", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0, 1, 9, 0, 0); },
         HRXERR_UNSUPPORTED_ISODIG_MODE},
        {"isodig A -1", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0, 0, -1, 0, 0); },
         HRXERR_UNSUPPORTED_A_DIRECTION},
        {"isodig B 4", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0, 0, 3, 4, 9); },
         HRXERR_UNSUPPORTED_B_DIRECTION},
        {"isodig C 4", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0, 0, 0, 3, 4); },
         HRXERR_UNSUPPORTED_C_DIRECTION},
        {"isodig C -1", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 0, 0, 0, 3, -1); },
         HRXERR_UNSUPPORTED_C_DIRECTION},
        // Every word takes the both-bits test before any takes the neither-bit test.
        {"aout 0,1,1,3", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 0, 0, 1, 1, 3); },
         HRXERR_ILLEGAL_COMBINATION},
        {"aout 1,2,1,0", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 0, 1, 2, 1, 0); },
         HRXERR_MISSING_OPTION},
        {"aout 0xFFFC", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 0, 1, 0xFFFC, 1, 1); },
         HRXERR_MISSING_OPTION},
        {"aout 7", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 0, 1, 1, 7, 1); },
         HRXERR_ILLEGAL_COMBINATION},
    };
    // Kept to show that a refused argument, unlike a refused request, leaves the base device open.
    const HANDLE base = board.hBoard;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call(&board), c.expected);
    }
    EXPECT_EQ(driver.requestCount(), 0u);
    EXPECT_EQ(board.hBoard, base);
}

TEST_F(ConfigurationTest, ValidEdgeValuesAreSentUnchanged) {
    struct Case {
        std::string name;
        std::function<int32_t(HRXBOARDID*)> call;
        Bytes request;
    };
    // These values sit just inside the checks: 3 passes as an isolated direction where 4 is
    // refused. The analog word 5 has bit 0 set and bit 1 clear, so it passes, and it must be sent
    // as 5 with its higher bit kept.
    const Case cases[] = {
        {"8255 0,0,3", [](HRXBOARDID* b) { return HRXInit8255Modes(b, 0, 0, 0, 0, 3); },
         words(0, 0, 0, 0, 3)},
        {"isodig 3,3,0", [](HRXBOARDID* b) { return HRXInitIsoDigModes(b, 1, 0, 3, 3, 0); },
         words(1, 0, 3, 3, 0)},
        {"aout 5,2,1,2", [](HRXBOARDID* b) { return HRXInitAOutModes(b, 0, 5, 2, 1, 2); },
         words(0, 5, 2, 1, 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        driver.clearRequests();
        EXPECT_EQ(c.call(&board), HRX_OK);
        ASSERT_EQ(driver.requestCount(), 1u);
        EXPECT_EQ(driver.lastRequest().input, c.request);
    }
}

// No fixture is needed, since no call may get as far as a device. Most calls also carry arguments
// that would fail their own checks, such as mode 1 or the analog word 3, so the null pointer code
// shows which test runs first.
TEST(ConfigurationNullBoard, NullBoardGivesNullPointerBeforeAnyCheck) {
    // Clears the call counts, so the total of 0 at the end covers just the five calls between.
    hrx::harness::resetHarness();
    EXPECT_EQ(HRXInit8255Modes(nullptr, 0, 1, 9, 9, 9), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXInitIsoDigModes(nullptr, 0, 1, 9, 9, 9), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXInitPCIDio(nullptr, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXInitAOutModes(nullptr, 0, 3, 0, 0, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXInitPCIRelay(nullptr, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

}  // namespace
