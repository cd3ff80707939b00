// HRXProgramCounter, and the counter command's completion as every sender sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::Reply;

// Counter 1 of a PIO board opened with HRXOpen, as an application programs it.
class ProgramCounterTest : public hrx::test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        identify(board, HRX_BOARD_PIO, 0);
        openDevice(device, board, HRX_DEVICE_COUNTER, 0, 1);
        counter1 = deviceName(board, HRX_DEVICE_COUNTER, 0, 1);
        // A marker set after the open: a test that still finds 4242 knows that the call did not
        // write lastError.
        device.lastError = 4242;
        driver.clearRequests();
        hrx::harness::resetHarness();
    }
    void TearDown() override {
        hrx::harness::resetHarness();
        // Must also succeed for a record that a test has already closed or whose board type and
        // port code it has changed.
        EXPECT_EQ(HRXClose(&device), HRX_OK);
        EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
        CoreTest::TearDown();
    }

    HRXBOARDID board;
    HRXDEVICE device;
    std::string counter1;
};

TEST_F(ProgramCounterTest, SendsTheParkingCommandWithTheCallersInput) {
    for (const uint8_t input : {uint8_t{6}, uint8_t{2}}) {
        driver.clearRequests();
        EXPECT_EQ(HRXProgramCounter(&device, input), HRX_OK);
        // One call sends one command; unlike HRXStopPacer, it has no interrupt request around it.
        ASSERT_EQ(driver.requestCount(), 1u);
        const auto sent = driver.lastRequest();
        EXPECT_EQ(sent.device, counter1);
        EXPECT_EQ(sent.code, IOCTL_HRX_PROGRAM_COUNTER);
        // The control byte and the count are those of the pacer's parking command; the last byte
        // is the caller's input, where the pacer sends 0.
        EXPECT_EQ(sent.input, (Bytes{0x30, 0xFF, 0xFF, input}));
        EXPECT_EQ(sent.outputSize, 4u);
        EXPECT_TRUE(sent.overlapped);
    }
}

struct BoardCase {
    int32_t boardType;
    // On an ADC board 0 is refused while 1 and 2 are accepted; the PIO and RLY rows accept 0.
    uint16_t portCode;
    uint8_t input;
    int32_t status;  // HRX_OK: the command goes out
};

// Rows with input 9, itself invalid, fix the order of the checks: type 46 still reports the board,
// and ADC with port code 0 still reports the counter.
TEST_F(ProgramCounterTest, ChecksBoardTypeAndCounterBeforeTheInput) {
    const BoardCase cases[] = {
        {HRX_BOARDTYPE_PIO, 0, 2, HRX_OK},
        {HRX_BOARDTYPE_DIO, 2, 6, HRX_OK},
        {HRX_BOARDTYPE_RLY, 0, 6, HRX_OK},
        {HRX_BOARDTYPE_ADC, 1, 2, HRX_OK},
        {HRX_BOARDTYPE_ADC, 2, 6, HRX_OK},
        {HRX_BOARDTYPE_ADC, 0, 2, HRXERR_INVALID_COUNTER},
        {HRX_BOARDTYPE_ADC, 0, 9, HRXERR_INVALID_COUNTER},
        {HRX_BOARDTYPE_WDT, 1, 2, HRXERR_UNRECOGNISED_BOARD},
        {40, 1, 2, HRXERR_UNRECOGNISED_BOARD},
        {46, 1, 9, HRXERR_UNRECOGNISED_BOARD},
        {0, 0, 2, HRXERR_UNRECOGNISED_BOARD},
        {-41, 1, 2, HRXERR_UNRECOGNISED_BOARD},
    };
    for (const auto& c : cases) {
        driver.clearRequests();
        // Only the record's fields change. The handle opened in SetUp stays, so the accepted rows
        // can send their command.
        device.boardType = c.boardType;
        device.portCode = c.portCode;
        EXPECT_EQ(HRXProgramCounter(&device, c.input), c.status)
            << "board type " << c.boardType << " port code " << c.portCode;
        EXPECT_EQ(driver.requestCount(), c.status == HRX_OK ? 1u : 0u);
    }
}

TEST_F(ProgramCounterTest, RefusesEveryInputButTwoAndSix) {
    for (const int input : {0, 1, 3, 4, 5, 7, 8, 255}) {
        EXPECT_EQ(HRXProgramCounter(&device, static_cast<uint8_t>(input)),
                  HRXERR_INVALID_COUNTER_INPUT)
            << "input " << input;
    }
    // The input is refused before the event reset, so no OS call is made.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(ProgramCounterTest, AClosedRecordFailsAtTheEventResetAndSendsNothing) {
    ASSERT_EQ(HRXClose(&device), HRX_OK);  // board type and port code stay
    // The type and input checks pass on the fields that remain, and the event reset is the first
    // step to fail, ahead of the request.
    EXPECT_EQ(HRXProgramCounter(&device, 2), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(driver.requestCount(), 0u);
    // A failed event reset is reported through the status alone; lastError keeps the marker.
    EXPECT_EQ(device.lastError, 4242u);
}

struct Completion {
    const char* what;
    Reply reply;
    // Makes the wait on the pending command fail; used with a reply that stays pending.
    bool waitFails;
    int32_t status;
    // The value expected afterwards: 4242 if the request completed at once, otherwise the error
    // the request returned with. ERROR_IO_PENDING stays there even when the wait succeeds.
    DWORD lastError;
};

// An immediate reply word is the result, so 175 comes back as 175. After a successful wait the
// word is not looked at: 9 still gives HRX_OK.
TEST_F(ProgramCounterTest, AppliesTheCompletionRule) {
    const Completion cases[] = {
        {"at once, status 0", Reply::word(0), false, HRX_OK, 4242},
        {"at once, nonzero status", Reply::word(175), false, 175, 4242},
        // The reply area starts at 0, so a driver that writes no reply bytes reports success,
        // not the word the record's reply area held from the command before.
        {"at once, no reply bytes", Reply::now({}), false, HRX_OK, 4242},
        {"pending, completed on wait", Reply::pendingUntilWait(hrx::test::le32(9)), false, HRX_OK,
         ERROR_IO_PENDING},
        {"pending, the wait fails", Reply::pending(), true, HRXERR_WAIT_FAILED, ERROR_IO_PENDING},
        {"refused, access denied", Reply::refuse(5), false, HRXERR_INITCLOCK_FAILED, 5},
        {"refused, direction", Reply::refuse(ERROR_GENERIC_NOT_MAPPED), false,
         HRXERR_INVALID_IO_DIRECTION, ERROR_GENERIC_NOT_MAPPED},
    };
    for (const auto& c : cases) {
        // Set again for each case, because the pending and refused ones overwrite it.
        device.lastError = 4242;
        driver.script(c.reply);
        if (c.waitFails) {
            hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
        }
        EXPECT_EQ(HRXProgramCounter(&device, 6), c.status) << c.what;
        EXPECT_EQ(device.lastError, c.lastError) << c.what;
    }
}

// After a failed wait the command is still outstanding; its late reply lands in the library's
// reply area of the record and leaves the record itself alone.
TEST_F(ProgramCounterTest, ALateReplyLandsInTheLibrarysReplyArea) {
    driver.script(Reply::pending(hrx::test::le32(0x01020304)));
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXProgramCounter(&device, 2), HRXERR_WAIT_FAILED);
    // Taken after the failed call and before the late completion, so a difference could come only
    // from the completion.
    const Bytes before = hrx::test::untouchedByCompletion(device);
    // True means that a command was still outstanding, so the failed wait did not cancel it.
    ASSERT_TRUE(driver.completePending());
    // The word arrives in little-endian order, as 04 03 02 01.
    EXPECT_EQ(hrx::test::replyAreaBytes(device, 4), hrx::test::le32(0x01020304));
    EXPECT_EQ(hrx::test::untouchedByCompletion(device), before);
}

TEST_F(ProgramCounterTest, RefusesANullRecord) {
    EXPECT_EQ(HRXProgramCounter(nullptr, 2), HRXERR_NULL_POINTER);
    // The null check precedes the event reset and the request.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

}  // namespace
