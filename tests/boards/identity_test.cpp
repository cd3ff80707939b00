// Board identity: the base path, the serial-number request, the counter paths, and the record
// after every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "support/os_harness.h"
#include "support/scripted_driver.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::concat;
using hrx::test::le32;
using hrx::test::Reply;
using hrx::test::ScriptedDriver;

class BoardIdentity : public ::testing::Test {
protected:
    void SetUp() override {
        hrx::harness::resetHarness();
        std::memset(&board, 0xA5, sizeof board);  // whatever the record held before
    }
    void TearDown() override { hrx::harness::resetHarness(); }

    // The state a failed HRXGetBoardId must leave behind: null handle, serial number of all ones
    // and empty path. The other fields are not checked.
    void expectNoBoard() const {
        EXPECT_EQ(board.hBoard, nullptr);
        EXPECT_EQ(board.serialNo, 0xFFFFFFFFu);
        EXPECT_EQ(board.path[0], '\0');
    }

    ScriptedDriver driver;
    HRXBOARDID board;
};

TEST_F(BoardIdentity, IdentifiesABoardAndRecordsItsCounterPaths) {
    driver.publishBoard("DIO", 1);
    // The reply is 8 bytes, the serial number first and the board information word after it.
    driver.script(IOCTL_HRX_GET_SERIALNO, Reply::now(concat({le32(0x12345678), le32(0xCAFE)})));
    HANDLE events[3];
    // These are not real handles but the 0xA5 fill pattern. They are only compared later, to show
    // that the call leaves the event fields as they were.
    for (int n = 0; n < 3; ++n) events[n] = board.counter[n].overlapped.hEvent;

    ASSERT_EQ(HRXGetBoardId(&board, 18, 1), HRX_OK);

    const auto request = driver.lastRequest();
    EXPECT_EQ(request.device, "\\\\.\\PCIDIO1_0000");
    EXPECT_EQ(request.code, IOCTL_HRX_GET_SERIALNO);
    EXPECT_TRUE(request.input.empty());
    EXPECT_EQ(request.outputSize, 8u);
    EXPECT_FALSE(request.overlapped);
    EXPECT_NE(board.hBoard, nullptr);
    EXPECT_EQ(board.serialNo, 0x12345678u);
    EXPECT_EQ(board.boardInfo, 0xCAFEu);
    EXPECT_EQ(board.boardType, 42);
    EXPECT_STREQ(board.path, "\\\\.\\PCIDIO1_0000");
    // Counter n keeps the kind and board number of the base path and ends in 540n instead of 0000.
    EXPECT_STREQ(board.counterPath[0], "\\\\.\\PCIDIO1_5400");
    EXPECT_STREQ(board.counterPath[1], "\\\\.\\PCIDIO1_5401");
    EXPECT_STREQ(board.counterPath[2], "\\\\.\\PCIDIO1_5402");
    for (int n = 0; n < 3; ++n) {
        // The call only records the paths. The counter handles are set to null, which marks the
        // counters as not open.
        EXPECT_EQ(board.counter[n].hDevice, nullptr);
        EXPECT_EQ(board.counter[n].overlapped.hEvent, events[n]) << "events are not touched";
    }
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
}

TEST_F(BoardIdentity, EachKindHasItsCodeAndType) {
    // Kinds run from 17 to 21 and each type is the kind plus 24, for example 17 + 24 = 41 for PIO.
    const struct {
        uint32_t kind;
        const char* code;
        int32_t type;
    } kinds[] = {
        {17, "PIO", 41}, {18, "DIO", 42}, {19, "ADC", 43}, {20, "WDT", 44}, {21, "RLY", 45}};
    for (const auto& k : kinds) {
        driver.publishBoard(k.code, 0);
        ASSERT_EQ(HRXGetBoardId(&board, k.kind, 0), HRX_OK) << k.code;
        EXPECT_EQ(board.path, std::string("\\\\.\\PCI") + k.code + "0_0000");
        EXPECT_EQ(board.boardType, k.type);
        EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    }
}

TEST_F(BoardIdentity, WatchdogBoardCounterPathsEqualTheBasePath) {
    driver.publishBoard("WDT", 0);
    ASSERT_EQ(HRXGetBoardId(&board, 20, 0), HRX_OK);
    // On the DIO board n selects 5400 to 5402; here all three entries hold the same string, so the
    // counter number plays no part.
    for (int n = 0; n < 3; ++n) EXPECT_STREQ(board.counterPath[n], "\\\\.\\PCIWDT0_0000");
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
}

TEST_F(BoardIdentity, UnknownKindsLeaveNoBoard) {
    driver.publishBoard("PIO", 0);
    // 16 and 22 are the neighbours just outside the range 17 to 21.
    for (uint32_t kind : {0u, 16u, 22u, 0xFFFFFFFFu}) {
        // Filled again in each round, or expectNoBoard would pass on the fields cleared by the
        // round before.
        std::memset(&board, 0xA5, sizeof board);
        EXPECT_EQ(HRXGetBoardId(&board, kind, 0), HRXERR_UNRECOGNISED_BOARD) << kind;
        expectNoBoard();
    }
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(BoardIdentity, AbsentBoardsAndOddNumbers) {
    driver.publishBoard("PIO", 0);
    EXPECT_EQ(HRXGetBoardId(&board, 17, 1), HRXERR_UNRECOGNISED_BOARD);
    expectNoBoard();
    // Board number 10 gives ':'; 208 puts the terminator at the board number.
    driver.publish("\\\\.\\PCIPIO:_0000");
    EXPECT_EQ(HRXGetBoardId(&board, 17, 10), HRX_OK);
    EXPECT_STREQ(board.path, "\\\\.\\PCIPIO:_0000");
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    // The digit is '0' plus the number, held in one byte: 48 + 10 = 58 is ':', while 48 + 208 =
    // 256 wraps to 0. The name then ends after PCIPIO, and no such device is published.
    EXPECT_EQ(HRXGetBoardId(&board, 17, 208), HRXERR_UNRECOGNISED_BOARD);
    expectNoBoard();
}

TEST_F(BoardIdentity, FailedSerialRequestClosesTheBaseDevice) {
    driver.publishBoard("ADC", 0);
    const auto devicesBefore = hrx::harness::liveDevices();
    driver.script(IOCTL_HRX_GET_SERIALNO, Reply::refuse(31));
    EXPECT_EQ(HRXGetBoardId(&board, 19, 0), HRXERR_GETSERIALNO_FAILED);
    expectNoBoard();
    EXPECT_EQ(hrx::harness::liveDevices(), devicesBefore);
}

TEST_F(BoardIdentity, OperatingSystemGate) {
    driver.publishBoard("PIO", 0);
    const struct {
        DWORD platform, major, minor;
        int32_t result;
    } systems[] = {
        {2, 3, 51, HRX_OK},                 // NT, any version
        {1, 4, 0, HRXERR_UNSUPPORTED_OS},   // the Windows platform 4.0 is refused
        {1, 4, 10, HRX_OK},                 // 4.10 is accepted
        {1, 5, 0, HRX_OK},                  //
        {0, 10, 0, HRXERR_UNSUPPORTED_OS},  // another platform
        {3, 10, 0, HRXERR_UNSUPPORTED_OS},  //
    };
    for (const auto& s : systems) {
        hrx::harness::setPlatform(s.platform, s.major, s.minor);
        std::memset(&board, 0xA5, sizeof board);
        EXPECT_EQ(HRXGetBoardId(&board, 17, 0), s.result) << s.platform << " " << s.major;
        if (s.result == HRX_OK) {
            EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
        } else {
            expectNoBoard();
        }
    }
    hrx::harness::resetHarness();
    hrx::harness::failCalls(OsCall::GetVersionExA, 0, 1, 1);
    EXPECT_EQ(HRXGetBoardId(&board, 17, 0), HRXERR_UNSUPPORTED_OS);
    expectNoBoard();
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateFileA), 0u);
}

TEST_F(BoardIdentity, ReleaseClosesOnceAndKeepsTheRest) {
    driver.publishBoard("RLY", 0);
    driver.script(IOCTL_HRX_GET_SERIALNO, Reply::now(concat({le32(77), le32(5)})));
    ASSERT_EQ(HRXGetBoardId(&board, 21, 0), HRX_OK);
    EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    EXPECT_EQ(board.hBoard, nullptr);
    EXPECT_EQ(board.serialNo, 77u);
    EXPECT_STREQ(board.path, "\\\\.\\PCIRLY0_0000");
    // The first release set the handle to null, so the second finds nothing to close and reports
    // it. The serial number and path stay readable after a release.
    EXPECT_EQ(HRXReleaseBoardId(&board), HRXERR_FAILED_RELEASEBOARDID);
    EXPECT_EQ(board.hBoard, nullptr);
}

TEST_F(BoardIdentity, NullRecord) {
    EXPECT_EQ(HRXGetBoardId(nullptr, 17, 0), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXReleaseBoardId(nullptr), HRXERR_NULL_POINTER);
}

}  // namespace
