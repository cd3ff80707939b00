// The acquired counter: opening counter 2 into counter[2], and parking and closing it.
#include <gtest/gtest.h>

#include "counters/board_records.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace hrx::test {
namespace {

using hrx::harness::OsCall;

// Drives HRXAcquireAPacer and HRXReleaseAPacer and checks the handle, event and last error in
// counter[2]. An acquire opens the counter's path, then creates the event or resets the one it
// has; a release sends these parking bytes, closes the device and keeps the event. The device
// handle alone marks the counter as taken, so an acquire that fails at the event still has to be
// followed by a release. The events left over are closed by the fixture's teardown.
const Bytes kParking = {0x30, 0xFF, 0xFF, 0x00};

class AcquiredCounter : public BoardRecords {};

TEST_F(AcquiredCounter, AcquireOpensCounter2WithAnEventAndLeavesThePacerClockAlone) {
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    EXPECT_NE(board.counter[2].hDevice, nullptr);
    EXPECT_NE(board.counter[2].overlapped.hEvent, nullptr);
    EXPECT_EQ(board.counter[0].hDevice, nullptr);
    EXPECT_EQ(board.counter[1].hDevice, nullptr);
    // Acquiring only opens the device. The first command the counter gets is the parking at
    // release.
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(AcquiredCounter, AcquireWorksWhileThePacerClockIsInitialised) {
    // The fixture opens counters 0 and 1 itself, so the checks at the end show that neither
    // acquire nor release touches them.
    openPacerClock();
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    ASSERT_EQ(HRXReleaseAPacer(&board), HRX_OK);
    EXPECT_NE(board.counter[0].hDevice, nullptr);
    EXPECT_NE(board.counter[1].hDevice, nullptr);
}

TEST_F(AcquiredCounter, AcquireWithoutCounterPathReturnsNoPacerClockAndOpensNothing) {
    board.counterPath[2][0] = '\0';
    EXPECT_EQ(HRXAcquireAPacer(&board), HRXERR_NOPACERCLOCK);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateFileA), 0u);
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
}

TEST_F(AcquiredCounter, SecondAcquireReturnsHandleInUseAndOpensNothing) {
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    const HANDLE held = board.counter[2].hDevice;
    hrx::harness::resetHarness();
    EXPECT_EQ(HRXAcquireAPacer(&board), HRXERR_PACER_CLOCK_HANDLE_INUSE);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateFileA), 0u);
    EXPECT_EQ(board.counter[2].hDevice, held);
}

TEST_F(AcquiredCounter, AcquireOfACounterThatDoesNotOpenReturnsInUseAndChangesNothing) {
    driver.withdraw(counterName(2));
    EXPECT_EQ(HRXAcquireAPacer(&board), HRXERR_PACERCLOCKINUSE);
    // The failed open must leave null, not INVALID_HANDLE_VALUE, because a handle that is not null
    // counts as taken.
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
    // The event is made only after the open has succeeded, so a failed open leaves none behind.
    EXPECT_EQ(board.counter[2].overlapped.hEvent, nullptr);
}

// The counter stays acquired; the parking command then fails at the missing event, and the
// release closes the counter all the same.
TEST_F(AcquiredCounter, AcquireWhoseEventCannotBeCreatedLeavesTheCounterAcquired) {
    hrx::harness::failCalls(OsCall::CreateEventA, 0, 1, 8);
    EXPECT_EQ(HRXAcquireAPacer(&board), HRXERR_FAILED_CREATE_OVERLAP_EVENT);
    EXPECT_NE(board.counter[2].hDevice, nullptr);
    EXPECT_EQ(board.counter[2].overlapped.hEvent, nullptr);

    EXPECT_EQ(HRXReleaseAPacer(&board), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
    EXPECT_EQ(driver.requestCount(), 0u);
    EXPECT_EQ(hrx::harness::liveDevices(), 0u);
}

TEST_F(AcquiredCounter, ReacquireReusesTheEventAndReportsAFailedReset) {
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    const HANDLE event = board.counter[2].overlapped.hEvent;
    ASSERT_EQ(HRXReleaseAPacer(&board), HRX_OK);

    hrx::harness::resetHarness();
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, 6);
    EXPECT_EQ(HRXAcquireAPacer(&board), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_NE(board.counter[2].hDevice, nullptr);
    EXPECT_EQ(board.counter[2].overlapped.hEvent, event);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 0u);

    ASSERT_EQ(HRXReleaseAPacer(&board), HRX_OK);
    EXPECT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    EXPECT_EQ(board.counter[2].overlapped.hEvent, event);
}

TEST_F(AcquiredCounter, ReleaseParksCounter2AndClosesIt) {
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    EXPECT_EQ(HRXReleaseAPacer(&board), HRX_OK);
    const auto sent = requestsOn(counterName(2));
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].code, IOCTL_HRX_PROGRAM_COUNTER);
    EXPECT_EQ(sent[0].input, kParking);
    EXPECT_EQ(sent[0].outputSize, 4u);
    EXPECT_TRUE(sent[0].overlapped);
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
    EXPECT_NE(board.counter[2].overlapped.hEvent, nullptr);  // kept for the next acquire
    EXPECT_EQ(hrx::harness::liveDevices(), 0u);
}

TEST_F(AcquiredCounter, ReleaseOfAFreeCounterReturnsNotInitialised) {
    EXPECT_EQ(HRXReleaseAPacer(&board), HRXERR_PACER_NOT_INITIALISED);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

// Whatever the parking command gives is the result, and the counter is free afterwards.
TEST_F(AcquiredCounter, ReleaseReturnsTheParkingOutcomeAndFreesTheCounterAlways) {
    struct Case {
        const char* what;
        Reply reply;
        int32_t result;
        DWORD lastError;
    };
    const Case cases[] = {
        {"driver refuses the parking", Reply::word(0x39), 0x39, 0},
        {"access denied", Reply::refuse(5), HRXERR_INITCLOCK_FAILED, 5},
        {"not mapped", Reply::refuse(ERROR_GENERIC_NOT_MAPPED), HRXERR_INVALID_IO_DIRECTION,
         ERROR_GENERIC_NOT_MAPPED},
        {"pending, then complete", Reply::pendingUntilWait(le32(0x39)), HRX_OK, ERROR_IO_PENDING},
    };
    for (const Case& c : cases) {
        board.counter[2].lastError = 0;
        ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK) << c.what;
        driver.script(c.reply);
        EXPECT_EQ(HRXReleaseAPacer(&board), c.result) << c.what;
        EXPECT_EQ(board.counter[2].lastError, c.lastError) << c.what;
        EXPECT_EQ(board.counter[2].hDevice, nullptr) << c.what;
    }
    EXPECT_EQ(hrx::harness::liveDevices(), 0u);
}

TEST_F(AcquiredCounter, ReleaseWhoseWaitFailsReturnsWaitFailedAndFreesTheCounter) {
    ASSERT_EQ(HRXAcquireAPacer(&board), HRX_OK);
    driver.script(Reply::pending());
    hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, 6);
    EXPECT_EQ(HRXReleaseAPacer(&board), HRXERR_WAIT_FAILED);
    EXPECT_EQ(board.counter[2].lastError, ERROR_IO_PENDING);
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
}

TEST_F(AcquiredCounter, NullBoardReturnsNullPointer) {
    EXPECT_EQ(HRXAcquireAPacer(nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXReleaseAPacer(nullptr), HRXERR_NULL_POINTER);
}

}  // namespace
}  // namespace hrx::test
