// Watchdog operations, sets and reads through the scripted driver, with the 2000 ms spacing
// driven by the platform's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/clock.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::Reply;

// Calls HRXWatchdog, HRXSetWdt and HRXReadWdt on records opened through the scripted driver, and
// checks the requests sent, the statuses returned and the order of the tests made on the way. Sets
// and reads share one 2000 ms interval, kept in each record's wdtNextAccess; HRXWatchdog
// operations neither consult nor move it. The platform clock is frozen in SetUp, so time passes
// when a test moves it, and a record needs 2000 ms between two accepted sets or reads.
constexpr char kWatchdogPath[] = "\\\\.\\PCIWDT0_WD00";
// The platform clock counts in 100 ns ticks, so 2000 ms are 20000000 of them.
constexpr int64_t kHundredNsPerMs = 10000;

// Twenty different bytes, 0xA0 to 0xB3, so input that is shifted, cut short or reordered cannot
// compare equal.
Bytes setBlock() {
    Bytes block(20);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(0xA0 + i);
    return block;
}

class WatchdogTest : public hrx::test::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        hrx::harness::freezeClock(true);
        identify(board_, HRX_BOARD_WDT, 0);
        device_ = open();
        // Identifying the board has already sent a request, so the log is emptied for the tests
        // that count from zero.
        driver.clearRequests();
    }
    void TearDown() override {
        // Expects an open record, so a test that closes device_ must open it again before it ends.
        EXPECT_EQ(HRX_OK, HRXClose(&device_));
        EXPECT_EQ(HRX_OK, HRXReleaseBoardId(&board_));
        CoreTest::TearDown();
    }

    // A prepared record opened on watchdog `deviceNo` of the board.
    HRXDEVICE open(uint16_t deviceNo = 0) {
        // Returned by value before any request is issued on it. Once a request is pending, the
        // platform holds the address of the record's OVERLAPPED and the record must stay where it
        // is.
        HRXDEVICE device;
        openDevice(device, board_, HRX_DEVICE_WATCHDOG, deviceNo, 0);
        return device;
    }

    // Moves the library's millisecond clock by `ms` (the platform clock is frozen).
    static void advanceMs(int64_t ms) { hrx::harness::advanceClock(ms * kHundredNsPerMs); }
    // Puts the library's millisecond clock at `ms`, counted as the clock counts (wrapping).
    static void clockTo(int32_t ms) {
        // Unsigned subtraction takes the distance modulo 2^32, so the clock only ever moves
        // forward, passing through the wrap where needed. From 5 to -1 it moves 4294967290 ms.
        const uint32_t ahead = static_cast<uint32_t>(ms) - static_cast<uint32_t>(now());
        advanceMs(ahead);
    }
    // Reads the clock through the harness, so it adds to the call counts and becomes the time that
    // a failed reading repeats.
    static int32_t now() { return hrx::millisecondClock(); }

    int32_t set(HRXDEVICE& device) {
        const Bytes block = setBlock();
        // What comes back is the driver's reply word if the request succeeded, otherwise a status;
        // the zero-filled default answer therefore reads as HRX_OK.
        return HRXSetWdt(&device, block.data());
    }
    int32_t read(HRXDEVICE& device) {
        // The block ends with this function, so a read that stays pending must not be made through
        // here: its completion would write into a dead stack frame. Such tests supply their own
        // block.
        uint8_t block[14] = {};
        return HRXReadWdt(&device, block);
    }

    HRXBOARDID board_{};
    HRXDEVICE device_{};
};

// ---- HRXWatchdog ------------------------------------------------------------------------------

TEST_F(WatchdogTest, WatchdogSendsOperationAndValueByteAndIgnoresTheReplyByte) {
    // The reply byte is not zero, so HRX_OK below shows that it does not find its way into the
    // status.
    driver.script(Reply::now({0x7F}));
    const uint8_t value = 0xFE;  // passed on without any range test
    EXPECT_EQ(HRX_OK, HRXWatchdog(&device_, 3, &value));

    const auto request = driver.lastRequest();
    EXPECT_EQ(kWatchdogPath, request.device);
    EXPECT_EQ(IOCTL_HRX_WATCHDOG, request.code);
    EXPECT_EQ((Bytes{0x03, 0xFE}), request.input);
    EXPECT_EQ(1u, request.outputSize);
    EXPECT_TRUE(request.overlapped);
}

TEST_F(WatchdogTest, WatchdogAcceptsOperationsZeroToFourOnly) {
    const uint8_t value = 0;
    // The two ends of the accepted range.
    for (int32_t operation : {0, 4}) {
        EXPECT_EQ(HRX_OK, HRXWatchdog(&device_, operation, &value)) << operation;
        EXPECT_EQ(static_cast<uint8_t>(operation), driver.lastRequest().input[0]);
    }
    driver.clearRequests();
    // Besides the neighbours of the range and the extremes, 256 is tried because it would turn
    // into the valid 0 if it were cut to a byte before the test.
    for (int32_t operation :
         {-1, 5, 256, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}) {
        EXPECT_EQ(HRXERR_INVALID_WDT_OPERATION, HRXWatchdog(&device_, operation, &value))
            << operation;
    }
    EXPECT_EQ(0u, driver.requestCount());
}

TEST_F(WatchdogTest, WatchdogResetsTheEventBeforeTestingAnything) {
    const uint8_t value = 0;
    // Makes the next call through the table fail. Operation 5 and the null value below would each
    // give a different status if they were tested before the event is reset.
    hrx::harness::failNthCall(1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXERR_FAILED_RESET_OVERLAP, HRXWatchdog(&device_, 5, &value));
    hrx::harness::failNthCall(1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXERR_FAILED_RESET_OVERLAP, HRXWatchdog(&device_, 0, nullptr));
    EXPECT_EQ(2u, hrx::harness::callCount(OsCall::ResetEvent));
    EXPECT_EQ(0u, driver.requestCount());
}

TEST_F(WatchdogTest, WatchdogRefusesANullValueAfterTheOperationTest) {
    // Both arguments are bad here, and the status names the operation, so that test comes first.
    EXPECT_EQ(HRXERR_INVALID_WDT_OPERATION, HRXWatchdog(&device_, 5, nullptr));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXWatchdog(&device_, 0, nullptr));
    EXPECT_EQ(0u, driver.requestCount());
}

TEST_F(WatchdogTest, WatchdogMapsOsErrors) {
    const uint8_t value = 1;
    const int32_t next = device_.wdtNextAccess;
    struct Case {
        Reply reply;
        int32_t status;
        uint32_t lastError;
    };
    const std::vector<Case> cases = {
        {Reply::pending(), HRX_IO_PENDING, ERROR_IO_PENDING},
        {Reply::refuse(ERROR_GENERIC_NOT_MAPPED), HRXERR_ACCESS_WDT_FAILED,
         ERROR_GENERIC_NOT_MAPPED},
        {Reply::refuse(31), HRXERR_ACCESS_WDT_FAILED, 31},
    };
    for (const Case& c : cases) {
        driver.script(c.reply);
        EXPECT_EQ(c.status, HRXWatchdog(&device_, 1, &value));
        EXPECT_EQ(c.lastError, device_.lastError);
        // The record has a single OVERLAPPED, so the pending request is completed and waited for
        // before the next case uses it again.
        if (c.status == HRX_IO_PENDING) {
            ASSERT_TRUE(driver.completePending());
            EXPECT_EQ(HRX_OK, HRXWait(&device_, 0));
        }
    }
    EXPECT_EQ(next, device_.wdtNextAccess);
}

// ---- HRXSetWdt and HRXReadWdt: requests and results -----------------------------------------

TEST_F(WatchdogTest, SetSendsTheCallersTwentyBytesAndReturnsTheReplyWord) {
    // The reply word becomes the status bit for bit: 0x12345678 is returned as 305419896 and
    // 0xFFFFFFFF as -1.
    for (uint32_t word : {0u, 0x12345678u, 0xFFFFFFFFu}) {
        driver.script(Reply::word(word));
        EXPECT_EQ(static_cast<int32_t>(word), set(device_));
        const auto request = driver.lastRequest();
        EXPECT_EQ(IOCTL_HRX_SET_WDT, request.code);
        EXPECT_EQ(setBlock(), request.input);
        EXPECT_EQ(4u, request.outputSize);
        EXPECT_TRUE(request.overlapped);
        advanceMs(2000);
    }
}

TEST_F(WatchdogTest, SetClearsItsReplyAreaBeforeTheRequest) {
    // Leaves all ones as the last reply. The next one brings no bytes, so a reply area that was
    // not cleared would return -1 again.
    driver.script(Reply::word(0xFFFFFFFFu));
    EXPECT_EQ(-1, set(device_));
    advanceMs(2000);
    driver.script(Reply::now({}));  // the driver writes no reply bytes
    EXPECT_EQ(HRX_OK, set(device_));
}

TEST_F(WatchdogTest, ReadPutsTheFourteenReplyBytesIntoTheCallersBlock) {
    Bytes reply(14);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x31 + i);
    driver.script(Reply::now(reply));
    // Two bytes longer than the reply and filled with 0xEE, so a write past the fourteenth byte
    // would show in block[14] or block[15].
    uint8_t block[16];
    std::fill(std::begin(block), std::end(block), 0xEE);
    EXPECT_EQ(HRX_OK, HRXReadWdt(&device_, block));

    const auto request = driver.lastRequest();
    EXPECT_EQ(IOCTL_HRX_READ_WDT, request.code);
    EXPECT_TRUE(request.input.empty());
    EXPECT_EQ(14u, request.outputSize);
    EXPECT_EQ(reply, Bytes(block, block + 14));
    EXPECT_EQ(0xEE, block[14]);
    EXPECT_EQ(0xEE, block[15]);
}

TEST_F(WatchdogTest, PendingReadCompletesIntoTheCallersBlock) {
    const Bytes reply(14, 0x5A);
    driver.script(Reply::pending(reply));
    uint8_t block[14] = {};
    EXPECT_EQ(HRX_IO_PENDING, HRXReadWdt(&device_, block));
    EXPECT_EQ(ERROR_IO_PENDING, device_.lastError);
    // The completion writes straight into the caller's block, which must stay alive until then. It
    // comes before the wait, so the endless timeout does not block.
    ASSERT_TRUE(driver.completePending());
    EXPECT_EQ(HRX_OK, HRXWait(&device_, INFINITE));
    EXPECT_EQ(reply, Bytes(block, block + 14));
}

TEST_F(WatchdogTest, SetAndReadMapOsErrorsToTheirOwnFailureCodes) {
    for (DWORD error : {DWORD{ERROR_GENERIC_NOT_MAPPED}, DWORD{31}}) {
        driver.script(Reply::refuse(error));
        EXPECT_EQ(HRXERR_SETWDT_FAILED, set(device_));
        EXPECT_EQ(error, device_.lastError);
        // A refused set starts an interval as well, so without this step the read would be turned
        // away before it reached the driver.
        advanceMs(2000);
        driver.script(Reply::refuse(error));
        EXPECT_EQ(HRXERR_READWDT_FAILED, read(device_));
        EXPECT_EQ(error, device_.lastError);
        advanceMs(2000);
    }
}

TEST_F(WatchdogTest, SetAndReadResetTheEventFirstAndLeaveTheSpacingAlone) {
    EXPECT_EQ(HRX_OK, set(device_));  // the next access is 2000 ms away
    const int32_t next = device_.wdtNextAccess;
    driver.clearRequests();
    // Compared at the end: a call that fails at the event reset must return before it reads the
    // clock.
    const uint64_t clockReads = hrx::harness::callCount(OsCall::GetSystemTimeAsFileTime);

    hrx::harness::failNthCall(1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXERR_FAILED_RESET_OVERLAP, set(device_));
    hrx::harness::failNthCall(1, ERROR_INVALID_HANDLE);
    // The interval is still running and the block is null, yet the status is that of the failed
    // reset, so the reset comes before both tests.
    EXPECT_EQ(HRXERR_FAILED_RESET_OVERLAP, HRXReadWdt(&device_, nullptr));
    // The interval is over now, so the failed reset is all that keeps the next read from being
    // accepted.
    advanceMs(2000);
    hrx::harness::failNthCall(1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXERR_FAILED_RESET_OVERLAP, read(device_));

    EXPECT_EQ(clockReads, hrx::harness::callCount(OsCall::GetSystemTimeAsFileTime));
    EXPECT_EQ(next, device_.wdtNextAccess);
    EXPECT_EQ(0u, driver.requestCount());
}

// A set or read resets the event, reads the clock for the spacing test, reads it again for the
// next access and then issues its request: four calls and no others. HRXWatchdog reads no clock.
TEST_F(WatchdogTest, SetAndReadResetReadTheClockTwiceAndThenSendTheRequest) {
    const std::vector<OsCall> expected = {OsCall::ResetEvent, OsCall::GetSystemTimeAsFileTime,
                                          OsCall::GetSystemTimeAsFileTime, OsCall::DeviceIoControl};
    for (bool isSet : {true, false}) {
        SCOPED_TRACE(isSet ? "set" : "read");
        std::vector<OsCall> order;
        for (uint64_t k = 1; k <= expected.size(); ++k) {
            advanceMs(2000);
            now();  // a failed clock reading repeats this time
            const size_t firedBefore = hrx::harness::firedFaults().size();
            // Each round fails the k-th call from here, and the fired fault tells which service
            // that was. Over k from 1 to 4 this spells out the order of the calls.
            hrx::harness::failNthCall(k, 31);
            // The result is ignored because it depends on which call failed.
            isSet ? set(device_) : read(device_);
            const auto fired = hrx::harness::firedFaults();
            // Exactly one new fault must have fired; none would mean that the access made fewer
            // than k calls.
            ASSERT_EQ(firedBefore + 1, fired.size()) << k;
            order.push_back(fired.back().osCall);
        }
        EXPECT_EQ(expected, order);

        advanceMs(2000);
        const uint64_t before = hrx::harness::totalCalls();
        EXPECT_EQ(HRX_OK, isSet ? set(device_) : read(device_));
        // The rounds above look only at the first four calls. This total shows that an undisturbed
        // access makes no fifth.
        EXPECT_EQ(before + expected.size(), hrx::harness::totalCalls());
    }
    const uint8_t value = 0;
    const uint64_t before = hrx::harness::totalCalls();
    EXPECT_EQ(HRX_OK, HRXWatchdog(&device_, 0, &value));
    // The event reset and the request. It is accepted straight after a read, as operations do not
    // wait for the interval.
    EXPECT_EQ(before + 2, hrx::harness::totalCalls());
}

// The spacing test uses the first clock reading and the next access the second: a clock that
// moved on between them shows which is which (a failed reading repeats the time given last).
TEST_F(WatchdogTest, SpacingTestsTheFirstClockReadingAndNextAccessFollowsTheSecond) {
    for (bool isSet : {true, false}) {
        SCOPED_TRACE(isSet ? "set" : "read");
        advanceMs(2000);
        const int32_t first = now();
        advanceMs(5000);
        // With T as the first time, the clock now stands at T + 5000, but the failed reading
        // repeats T. The second reading gives T + 5000, so the next access falls at T + 7000;
        // taken from the first reading, it would be T + 2000.
        hrx::harness::failCalls(OsCall::GetSystemTimeAsFileTime, 0, 1, 0);
        EXPECT_EQ(HRX_OK, isSet ? set(device_) : read(device_));
        const int32_t second = first + 5000;
        EXPECT_EQ(second + 2000, device_.wdtNextAccess);

        // 2000 ms after the second reading, with the clock read last at that reading: the
        // stale first reading is still too soon, and nothing is read or moved after it.
        advanceMs(2000);
        const uint64_t clockReads = hrx::harness::callCount(OsCall::GetSystemTimeAsFileTime);
        // The clock has reached T + 7000 and the access is due, but the failed reading repeats T +
        // 5000, which is 2000 ms too early. The refusal shows that the first reading alone
        // decides.
        hrx::harness::failCalls(OsCall::GetSystemTimeAsFileTime, 0, 1, 0);
        EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, isSet ? set(device_) : read(device_));
        EXPECT_EQ(clockReads + 1, hrx::harness::callCount(OsCall::GetSystemTimeAsFileTime));
        EXPECT_EQ(second + 2000, device_.wdtNextAccess);
        EXPECT_EQ(second + 2000, now());
    }
}

TEST_F(WatchdogTest, NullBlockIsRefusedAfterTheSpacingTestWithoutStartingAnInterval) {
    const int32_t next = device_.wdtNextAccess;
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXSetWdt(&device_, nullptr));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXReadWdt(&device_, nullptr));
    EXPECT_EQ(next, device_.wdtNextAccess);
    EXPECT_EQ(0u, driver.requestCount());

    EXPECT_EQ(HRX_OK, set(device_));
    // The block is null here too, but the interval set off by the set is reported first.
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, HRXReadWdt(&device_, nullptr));
}

TEST_F(WatchdogTest, NullRecordIsRefused) {
    const uint8_t value = 0;
    uint8_t block[20] = {};
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXWatchdog(nullptr, 0, &value));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXSetWdt(nullptr, block));
    EXPECT_EQ(HRXERR_NULL_POINTER, HRXReadWdt(nullptr, block));
    // A null record holds no event, so the refusal must come before the reset.
    EXPECT_EQ(0u, hrx::harness::callCount(OsCall::ResetEvent));
}

// ---- Spacing ----------------------------------------------------------------------------------

TEST_F(WatchdogTest, FirstSetOrReadAfterInitHandleIsAcceptedAtOnce) {
    EXPECT_EQ(HRX_OK, set(device_));
    // A freshly prepared record may be used at once, though the other record was used at this same
    // instant.
    HRXDEVICE other = open(1);
    EXPECT_EQ(HRX_OK, read(other));
    HRXClose(&other);
}

TEST_F(WatchdogTest, AccessIsRefusedUntilTwoThousandMillisecondsAfterTheLastAccepted) {
    EXPECT_EQ(HRX_OK, set(device_));
    const int32_t t = now();
    EXPECT_EQ(static_cast<int32_t>(t + 2000), device_.wdtNextAccess);

    // One millisecond short of the interval, so that with the single step below the limit is
    // pinned to exactly 2000.
    advanceMs(1999);
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, set(device_));
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, read(device_));
    // Only the accepted set got through: a refused access sends nothing to the driver.
    EXPECT_EQ(1u, driver.requestCount());
    advanceMs(1);
    EXPECT_EQ(HRX_OK, read(device_));  // a read shares the spacing of a set, and back
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, set(device_));
    EXPECT_EQ(2u, driver.requestCount());
}

TEST_F(WatchdogTest, RefusalsDoNotExtendTheWait) {
    EXPECT_EQ(HRX_OK, read(device_));
    const int32_t next = device_.wdtNextAccess;
    for (int step = 0; step < 4; ++step) {
        // Four steps of 499 make 1996 ms, with a refused set after each. If a refusal started the
        // interval again, the set at 2000 ms would be refused too.
        advanceMs(499);
        EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, set(device_));
        EXPECT_EQ(next, device_.wdtNextAccess);
    }
    advanceMs(4);  // 2000 ms after the accepted read
    EXPECT_EQ(HRX_OK, set(device_));
}

TEST_F(WatchdogTest, FailedAndPendingAccessesStillStartAnInterval) {
    struct Case {
        const char* name;
        Reply reply;
        bool isSet;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {"set refused", Reply::refuse(31), true, HRXERR_SETWDT_FAILED},
        {"read refused", Reply::refuse(31), false, HRXERR_READWDT_FAILED},
        {"set pending", Reply::pending(), true, HRX_IO_PENDING},
        {"read pending", Reply::pending(), false, HRX_IO_PENDING},
    };
    for (const Case& c : cases) {
        driver.script(c.reply);
        // Lives until the end of the round, because a pending read is completed into it after the
        // call has returned.
        uint8_t block[20] = {};
        EXPECT_EQ(c.status, c.isSet ? HRXSetWdt(&device_, block) : HRXReadWdt(&device_, block))
            << c.name;
        if (c.status == HRX_IO_PENDING) {
            ASSERT_TRUE(driver.completePending());
        }
        advanceMs(1999);
        EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, read(device_)) << c.name;
        // Completes the 2000 ms, so the next case starts with an access that is due.
        advanceMs(1);
    }
}

TEST_F(WatchdogTest, WatchdogOperationsNeitherDelayNorHastenTheNextAccess) {
    const uint8_t value = 0;
    EXPECT_EQ(HRX_OK, set(device_));
    const int32_t next = device_.wdtNextAccess;
    advanceMs(1000);
    EXPECT_EQ(HRX_OK, HRXWatchdog(&device_, 0, &value));
    // 1000 and 999 make 1999 ms, so the read is still one millisecond early after two accepted
    // operations.
    advanceMs(999);
    EXPECT_EQ(HRX_OK, HRXWatchdog(&device_, 1, &value));
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, read(device_));
    EXPECT_EQ(next, device_.wdtNextAccess);
    advanceMs(1);
    EXPECT_EQ(HRX_OK, read(device_));
}

TEST_F(WatchdogTest, RecordsAreSpacedIndependentlyAndKeepTheirSpacingAcrossCloseAndOpen) {
    EXPECT_EQ(HRX_OK, set(device_));
    ASSERT_EQ(HRX_OK, HRXClose(&device_));

    // A second record on the same watchdog has a spacing of its own.
    HRXDEVICE second = open();
    // Accepted at the very time of the first record's set, so the interval belongs to the record
    // and not to the device.
    EXPECT_EQ(HRX_OK, read(second));
    ASSERT_EQ(HRX_OK, HRXClose(&second));

    // Reopened without HRXInitHandle, the first record still waits for its own interval.
    ASSERT_EQ(HRX_OK, HRXOpen(&device_, &board_, HRX_DEVICE_WATCHDOG, 0, 0));
    // The clock has not moved since the set, so the interval is still counted from it and not from
    // the opening.
    advanceMs(1999);
    EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, set(device_));
    advanceMs(1);
    EXPECT_EQ(HRX_OK, set(device_));
}

// The clock is a 32-bit count: it turns negative 2^31 ms after the load and comes back to 0
// after 2^32 ms. The rule holds wherever the last accepted access falls.
TEST_F(WatchdogTest, SpacingHoldsWhereTheClockWraps) {
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    // The due time is t + 2000. From kMax - 2000 it is kMax, just short of the wrap; from kMax -
    // 1999 it is -2147483648; from -2000 it is 0; and from -1 it is 1999.
    for (int32_t t : {kMax - 2000, kMax - 1999, kMax - 1000, kMax, -2000, -1000, -1}) {
        clockTo(t);
        ASSERT_EQ(t, now());
        EXPECT_EQ(HRX_OK, set(device_)) << t;
        advanceMs(1999);
        EXPECT_EQ(HRXERR_WDTACCESS_TOOSOON, read(device_)) << t;
        advanceMs(1);
        EXPECT_EQ(HRX_OK, read(device_)) << t;
    }
}

TEST_F(WatchdogTest, RecordLeftUntouchedForMonthsIsAccepted) {
    // 64 bits wide because 30 days are 2592000000 ms, more than an int32_t holds.
    constexpr int64_t kDay = 24 * 60 * 60 * 1000;
    EXPECT_EQ(HRX_OK, set(device_));
    // More than 2^31 ms have passed, so in signed 32-bit arithmetic the due time seems to lie
    // 1702969296 ms ahead. The read must be accepted all the same.
    advanceMs(30 * kDay);  // past the clock's sign change
    EXPECT_EQ(HRX_OK, read(device_));

    HRXDEVICE idle = open(1);  // prepared, never used
    advanceMs(40 * kDay);
    EXPECT_EQ(HRX_OK, set(idle));
    HRXClose(&idle);
}

TEST_F(WatchdogTest, ClockSetBackDoesNotLockTheRecordOut) {
    EXPECT_EQ(HRX_OK, set(device_));
    // The due time is now 3602000 ms ahead, further than any interval reaches. The read must go
    // through instead of waiting an hour for the clock to catch up.
    advanceMs(-60 * 60 * 1000);
    EXPECT_EQ(HRX_OK, read(device_));
}

}  // namespace
