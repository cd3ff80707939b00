// The pacer clock on the counter records embedded in a board record, through the scripted
// driver: the bytes of every request in order and on the right device, the checks, and the
// state of the two counter handles after every exit.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"
#include "support/fixture.h"
#include "support/os_harness.h"

namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::le32;
using hrx::test::Reply;

// The escaped literal is the path `\\.\PCIPIO0_0000`. SetUp checks it against the path in the
// identified record, so a changed naming scheme stops a test there rather than in its request
// comparisons.
const std::string kBase = "\\\\.\\PCIPIO0_0000";
// The number is appended as it is, so counter 1 gives `\\.\PCIPIO0_5401`; the four-digit suffix
// holds for a single digit.
std::string counterName(int n) {
    return "\\\\.\\PCIPIO0_540" + std::to_string(n);
}

// One request as the driver saw it, reduced to what these tests compare.
struct Sent {
    std::string device;
    DWORD code;
    Bytes input;
    // Needed by EXPECT_EQ on whole vectors: device, code and bytes must agree, and the vector
    // comparison adds the order and the number of requests.
    bool operator==(const Sent& other) const {
        return device == other.device && code == other.code && input == other.input;
    }
};
std::ostream& operator<<(std::ostream& out, const Sent& sent) {
    // Dropping four characters removes the `\\.\` prefix and leaves PCIPIO0_0000. A shorter path
    // would make substr throw std::out_of_range, so a Sent with such a device cannot be printed.
    out << sent.device.substr(4) << " code " << std::hex << sent.code << " [";
    // Without the conversion to int a uint8_t would be printed as a character instead of a number.
    for (const uint8_t b : sent.input) out << ' ' << int(b);
    // std::hex is sticky, so the stream is put back to decimal for whatever gtest prints next.
    return out << " ]" << std::dec;
}

// The four input bytes are control, count low, count high, input. A count of 2000 (0x07D0)
// therefore travels as D0 07. The casts keep the braced list free of narrowing conversions.
Sent counterCommand(int counter, uint8_t control, uint16_t count, uint8_t input) {
    return {counterName(counter),
            IOCTL_HRX_PROGRAM_COUNTER,
            {control, uint8_t(count & 0xFF), uint8_t(count >> 8), input}};
}
// A load as HRXStartPacer sends it. The control byte 0x34 tells it apart from parking, which uses
// 0x30.
Sent rateGenerator(int counter, uint16_t count, uint8_t input) {
    return counterCommand(counter, 0x34, count, input);
}
// The bytes are 30 FF FF 00. HRXStopPacer sends this to both counters before it closes them.
Sent parking(int counter) {
    return counterCommand(counter, 0x30, 0xFFFF, 0);
}
// Goes to the base device, not to a counter; the source word depends on the board type and is
// passed in by the test.
Sent enableInterrupt(uint32_t source) {
    return {kBase, IOCTL_HRX_ENABLE_INTERRUPT, le32(source)};
}
// The word is fixed at 5, even for board types whose interrupt was enabled with source 3.
Sent disableInterrupt() {
    return {kBase, IOCTL_HRX_DISABLE_INTERRUPT, le32(5)};
}

// Board 0 of a kind, identified with HRXGetBoardId: the base device open for synchronous
// requests, the three counter paths recorded, the counters' handles null.
class PacerClockTest : public hrx::test::CoreTest {
protected:
    // The order matters: the live device count is taken after identification, so it includes the
    // base device, and the request log and call counts are cleared last, so the tests see nothing
    // of the identification.
    void SetUp() override {
        CoreTest::SetUp();
        identify(board, HRX_BOARD_PIO, 0);
        ASSERT_EQ(board.path, kBase);
        ASSERT_EQ(board.counterPath[1], counterName(1));
        baseDevices = hrx::harness::liveDevices();
        driver.clearRequests();
        hrx::harness::resetHarness();
    }
    // The events of the embedded counters are never closed by the library: the owner of the
    // record gives them up.
    void TearDown() override {
        // Comes first so that a failure a test armed but did not use up cannot hit the closing
        // calls below.
        hrx::harness::resetHarness();
        // Several tests end with the clock open, and events outlive even a successful stop, so
        // handles and events are checked separately.
        for (HRXDEVICE& counter : board.counter) {
            if (counter.hDevice != nullptr) CloseHandle(counter.hDevice);
            if (counter.overlapped.hEvent != nullptr) CloseHandle(counter.overlapped.hEvent);
        }
        // A test may have released the board itself, which leaves hBoard null; releasing is then
        // skipped.
        if (board.hBoard != nullptr) {
            EXPECT_EQ(HRXReleaseBoardId(&board), HRX_OK);
        }
        CoreTest::TearDown();
    }

    // Opens the clock and then clears the log and the counts, so a test's totals start after the
    // init. Tests arm their faults after this call. A failed ASSERT here returns from this helper,
    // not from the calling test.
    void initPacer() {
        ASSERT_EQ(HRXInitPacer(&board), HRX_OK);
        driver.clearRequests();
        hrx::harness::resetHarness();
    }
    // Keeps device, code and input in the order of arrival. The overlapped flag and the output
    // size are dropped; the test that needs them reads driver.requests() itself.
    std::vector<Sent> sent() const {
        std::vector<Sent> result;
        for (const auto& r : driver.requests()) result.push_back({r.device, r.code, r.input});
        return result;
    }
    // Counter 2 is left out because the pacer does not open it.
    bool counterHandlesNull() const {
        return board.counter[0].hDevice == nullptr && board.counter[1].hDevice == nullptr;
    }
    // Non-null fields alone would not show that the handles are real or that nothing extra was
    // opened, so the live count must also be exactly two above the baseline.
    bool counterHandlesOpen() const {
        return board.counter[0].hDevice != nullptr && board.counter[1].hDevice != nullptr &&
               hrx::harness::liveDevices() == baseDevices + 2;
    }
    // Both closed and nothing of them left in the handle table.
    bool counterHandlesClosed() const {
        // Null fields alone would miss a handle that was cleared without being closed; the live
        // count catches that.
        return counterHandlesNull() && hrx::harness::liveDevices() == baseDevices;
    }

    HRXBOARDID board;
    // Lowered by the test that releases the base device halfway, because the open and closed
    // checks measure against it.
    std::size_t baseDevices = 0;  // the base device
};

// ---- HRXInitPacer -----------------------------------------------------------------------------

TEST_F(PacerClockTest, InitPacerOpensCountersZeroAndOneWithTheirEvents) {
    EXPECT_EQ(HRXInitPacer(&board), HRX_OK);
    EXPECT_TRUE(counterHandlesOpen());
    // Only counters 0 and 1 belong to the pacer; counter 2 gets neither handle nor event.
    EXPECT_EQ(board.counter[2].hDevice, nullptr);
    EXPECT_NE(board.counter[0].overlapped.hEvent, nullptr);
    EXPECT_NE(board.counter[1].overlapped.hEvent, nullptr);
    EXPECT_EQ(board.counter[2].overlapped.hEvent, nullptr);
    EXPECT_EQ(hrx::harness::liveEvents(), 2u);
    // Opening the counters sends no command: they are first programmed by HRXStartPacer.
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PacerClockTest, InitPacerRefusesABoardWithoutCounterPaths) {
    for (int n : {0, 1}) {
        // The first character is put back after the call, so the second round fails on counter 1's
        // path and not on counter 0's.
        char saved = board.counterPath[n][0];
        board.counterPath[n][0] = '\0';
        EXPECT_EQ(HRXInitPacer(&board), HRXERR_NOPACERCLOCK) << "counter path " << n;
        board.counterPath[n][0] = saved;
    }
    // The paths are checked before the first OS call, so a refusal has nothing to undo.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(PacerClockTest, ASecondInitPacerReportsHandlesInUseAndOpensNothing) {
    initPacer();
    // The unchanged handle value shows that the refused call did not reopen the counter over a
    // live handle, which would have leaked it.
    const HANDLE counter0 = board.counter[0].hDevice;
    EXPECT_EQ(HRXInitPacer(&board), HRXERR_PACER_CLOCK_HANDLES_INUSE);
    EXPECT_EQ(board.counter[0].hDevice, counter0);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);

    // Counter 1 alone in use is refused the same way.
    HRXBOARDID other = board;
    // The copy holds the same handle values. Only its field is nulled; the fixture's record still
    // owns the handle and closes it in TearDown.
    other.counter[0].hDevice = nullptr;
    EXPECT_EQ(HRXInitPacer(&other), HRXERR_PACER_CLOCK_HANDLES_INUSE);
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

TEST_F(PacerClockTest, InitPacerLeavesNothingOpenWhenACounterDoesNotOpen) {
    // Either counter can be the one that fails. Whatever the call managed to open by then must be
    // closed again, which the live count confirms.
    for (int n : {0, 1}) {
        driver.withdraw(counterName(n));
        EXPECT_EQ(HRXInitPacer(&board), HRXERR_PACERCLOCKINUSE) << "counter " << n;
        EXPECT_TRUE(counterHandlesClosed());
        // Events are made after both counters are open, so a failed open leaves no event behind.
        EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 0u);
        driver.publish(counterName(n));
    }
}

TEST_F(PacerClockTest, InitPacerEventCreationFailureLeavesTheClockForStopPacerToClose) {
    // Counter 0's event cannot be made: both counters stay open, counter 1's event is not made.
    hrx::harness::failCalls(OsCall::CreateEventA, 0, 1, 8);
    EXPECT_EQ(HRXInitPacer(&board), HRXERR_FAILED_CREATE_OVERLAP_EVENT);
    EXPECT_TRUE(counterHandlesOpen());
    EXPECT_EQ(board.counter[0].overlapped.hEvent, nullptr);
    EXPECT_EQ(board.counter[1].overlapped.hEvent, nullptr);
    // A single call shows that counter 1's event is not attempted once counter 0's has failed.
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 1u);

    // Parking a counter without an event fails at its event reset; the clock is closed.
    driver.clearRequests();
    EXPECT_EQ(HRXStopPacer(&board), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_EQ(sent(), std::vector<Sent>{disableInterrupt()});
    EXPECT_TRUE(counterHandlesClosed());

    // Counter 1's event cannot be made: counter 0 keeps the one it got.
    hrx::harness::failCalls(OsCall::CreateEventA, 1, 1, 8);
    // This init gets past the in-use check because the failed stop above still cleared both
    // handles. The fault skips one CreateEventA call and fails the next.
    EXPECT_EQ(HRXInitPacer(&board), HRXERR_FAILED_CREATE_OVERLAP_EVENT);
    EXPECT_TRUE(counterHandlesOpen());
    EXPECT_NE(board.counter[0].overlapped.hEvent, nullptr);
    EXPECT_EQ(board.counter[1].overlapped.hEvent, nullptr);
}

TEST_F(PacerClockTest, InitPacerReportsAFailedResetOfAReusedEvent) {
    // The events survive the stop, so the second init finds them and resets them instead of
    // creating new ones. That makes ResetEvent the call to fail here.
    initPacer();
    ASSERT_EQ(HRXStopPacer(&board), HRX_OK);
    // Parking has already reset both events during the stop; clearing the counts makes the one
    // ResetEvent counted below the init's own.
    hrx::harness::resetHarness();
    hrx::harness::failCalls(OsCall::ResetEvent, 0, 1, ERROR_INVALID_HANDLE);
    EXPECT_EQ(HRXInitPacer(&board), HRXERR_FAILED_RESET_OVERLAP);
    EXPECT_TRUE(counterHandlesOpen());
    EXPECT_EQ(hrx::harness::callCount(OsCall::ResetEvent), 1u) << "counter 1 is not prepared";
}

TEST_F(PacerClockTest, EventsAreMadeOnceAndReusedAfterStopAndInit) {
    initPacer();
    const HANDLE event0 = board.counter[0].overlapped.hEvent;
    const HANDLE event1 = board.counter[1].overlapped.hEvent;
    // Each round starts and stops the clock and opens it again. The stop must close the device
    // handles but keep the event handles, or the init would have to create events anew.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(HRXStartPacer(&board, 100), HRX_OK);
        ASSERT_EQ(HRXStopPacer(&board), HRX_OK);
        EXPECT_TRUE(counterHandlesClosed());
        EXPECT_EQ(board.counter[0].overlapped.hEvent, event0);
        EXPECT_EQ(board.counter[1].overlapped.hEvent, event1);
        ASSERT_EQ(HRXInitPacer(&board), HRX_OK);
    }
    EXPECT_EQ(board.counter[0].overlapped.hEvent, event0);
    EXPECT_EQ(board.counter[1].overlapped.hEvent, event1);
    EXPECT_EQ(hrx::harness::callCount(OsCall::CreateEventA), 0u);
    EXPECT_EQ(hrx::harness::liveEvents(), 2u);
}

// ---- HRXStartPacer ----------------------------------------------------------------------------

struct PeriodCase {
    // Multiplied by 4000 this gives the total count to divide by: a period of 15 means 60000.
    uint32_t period;
    // The counter loads alone; the test appends the interrupt enable that follows them.
    std::vector<Sent> commands;
};

// Up to period 15 counter 1 alone is loaded with period * 4000. From 16 on both counters get the
// whole part of the square root of that product: for 16, sqrt(64000) = 252.98 gives 252, and for
// 1048575 it gives 64763. Counter 1 is loaded first, with input 4 when counter 0 is the second
// stage and 0 when it works alone.
TEST_F(PacerClockTest, StartPacerLoadsOneOrTwoStagesForThePeriod) {
    const PeriodCase cases[] = {
        {0, {rateGenerator(1, 0, 0)}},
        {1, {rateGenerator(1, 4000, 0)}},
        {15, {rateGenerator(1, 60000, 0)}},
        {16, {rateGenerator(1, 252, 4), rateGenerator(0, 252, 0)}},
        {1000, {rateGenerator(1, 2000, 4), rateGenerator(0, 2000, 0)}},
        {1048575, {rateGenerator(1, 64763, 4), rateGenerator(0, 64763, 0)}},
    };
    initPacer();
    // The clock is not stopped between the cases: starting an open clock again simply loads it
    // anew.
    for (const auto& c : cases) {
        driver.clearRequests();
        EXPECT_EQ(HRXStartPacer(&board, c.period), HRX_OK);
        std::vector<Sent> expected = c.commands;
        // The interrupt is enabled after the last load, so it comes at the end of the expected
        // list.
        expected.push_back(enableInterrupt(5));
        EXPECT_EQ(sent(), expected) << "period " << c.period;
        EXPECT_TRUE(counterHandlesOpen());
    }
}

// The interrupt requests go to the base device without an OVERLAPPED block; the counter
// commands are overlapped. Every one of them carries a 4-byte request and a 4-byte reply.
TEST_F(PacerClockTest, InterruptRequestsAreSynchronousAndCounterCommandsOverlapped) {
    initPacer();
    ASSERT_EQ(HRXStartPacer(&board, 16), HRX_OK);
    ASSERT_EQ(HRXStopPacer(&board), HRX_OK);
    // The full records are read here because sent() drops the overlapped flag and the output size.
    const auto all = driver.requests();
    ASSERT_EQ(all.size(), 6u);  // two loads, enable, disable, two parkings
    for (const auto& r : all) {
        const bool interrupt =
            r.code == IOCTL_HRX_ENABLE_INTERRUPT || r.code == IOCTL_HRX_DISABLE_INTERRUPT;
        EXPECT_EQ(r.overlapped, !interrupt) << std::hex << r.code;
        EXPECT_EQ(r.input.size(), 4u) << std::hex << r.code;
        EXPECT_EQ(r.outputSize, 4u) << std::hex << r.code;
    }
}

TEST_F(PacerClockTest, StartPacerRefusesPeriodsBeyondTwoStagesAndSendsNothing) {
    initPacer();
    // 0x100000 is 1048576, one above the longest accepted period. A refused period leaves the
    // clock open, unlike a failed counter command.
    for (const uint32_t period : {0x100000u, 0x100001u, 0xFFFFFFFFu}) {
        EXPECT_EQ(HRXStartPacer(&board, period), HRXERR_INVALID_PACERCLOCK) << period;
    }
    EXPECT_EQ(driver.requestCount(), 0u);
    EXPECT_TRUE(counterHandlesOpen());
}

TEST_F(PacerClockTest, InterruptSourceWordFollowsTheBoardTypeAndDisableAlwaysSendsFive) {
    const std::pair<int32_t, uint32_t> cases[] = {{HRX_BOARDTYPE_PIO, 5},
                                                  {HRX_BOARDTYPE_DIO, 3},
                                                  {HRX_BOARDTYPE_ADC, 3},
                                                  {HRX_BOARDTYPE_RLY, 3}};
    for (const auto& [boardType, source] : cases) {
        // Changes the record's type and nothing else; the paths stay those of the PIO board, so
        // the expected device names hold in all four rounds.
        board.boardType = boardType;
        initPacer();
        EXPECT_EQ(HRXStartPacer(&board, 2), HRX_OK);
        EXPECT_EQ(HRXStopPacer(&board), HRX_OK);
        // Period 2 fits one stage, so counter 0 gets no load (2 * 4000 = 8000 goes to counter 1),
        // yet the stop still parks both counters.
        EXPECT_EQ(sent(), (std::vector<Sent>{rateGenerator(1, 8000, 0), enableInterrupt(source),
                                             disableInterrupt(), parking(0), parking(1)}))
            << "board type " << boardType;
    }
}

TEST_F(PacerClockTest, StartPacerRefusesBoardsWithoutAPacerClockBeforeAnythingElse) {
    // The period is out of range, and in the first round the clock is not open either. The board
    // type's error still comes back, which proves that it is checked first.
    for (const bool initialised : {false, true}) {
        if (initialised) initPacer();
        for (const int32_t boardType : {HRX_BOARDTYPE_WDT, 40, 46, 0, -1}) {
            board.boardType = boardType;
            EXPECT_EQ(HRXStartPacer(&board, 0xFFFFFFFF), HRXERR_NOPACERCLOCK) << boardType;
        }
    }
    EXPECT_EQ(driver.requestCount(), 0u);
    EXPECT_TRUE(counterHandlesOpen());
}

TEST_F(PacerClockTest, StartPacerNeedsBothCountersOpen) {
    // The period is invalid too, so this result shows that the open handles are checked before the
    // period.
    EXPECT_EQ(HRXStartPacer(&board, 0xFFFFFFFF), HRXERR_PACER_NOT_INITIALISED);
    initPacer();
    for (int n : {0, 1}) {
        // Works on a copy so that the fixture's record keeps both handles for TearDown.
        HRXBOARDID half = board;
        half.counter[n].hDevice = nullptr;
        EXPECT_EQ(HRXStartPacer(&half, 10), HRXERR_PACER_NOT_INITIALISED) << "counter " << n;
    }
    EXPECT_EQ(driver.requestCount(), 0u);
}

TEST_F(PacerClockTest, StartPacerReturnsTheEnableReplyWordAndKeepsTheClockOpen) {
    initPacer();
    // The request itself succeeds here; the nonzero word in its reply becomes the result of the
    // start.
    driver.script(IOCTL_HRX_ENABLE_INTERRUPT, Reply::word(HRXERR_PCI_ISR_NOT_AVAIL));
    EXPECT_EQ(HRXStartPacer(&board, 5), HRXERR_PCI_ISR_NOT_AVAIL);
    EXPECT_TRUE(counterHandlesOpen());

    driver.script(IOCTL_HRX_ENABLE_INTERRUPT, Reply::now({}));  // no reply bytes at all
    // With no reply bytes there is no status word to report, and the start counts as successful.
    EXPECT_EQ(HRXStartPacer(&board, 5), HRX_OK);
}

TEST_F(PacerClockTest, StartPacerReportsAFailedEnableRequestAndKeepsTheClockOpen) {
    initPacer();
    driver.script(IOCTL_HRX_ENABLE_INTERRUPT, Reply::refuse(5));
    EXPECT_EQ(HRXStartPacer(&board, 20), HRXERR_ENABLEINTERUPT_FAILED);
    EXPECT_TRUE(counterHandlesOpen());
    // The failed request went to the base device, so its error code must not show up in the
    // counters' records.
    EXPECT_EQ(board.counter[0].lastError, 0u);
    EXPECT_EQ(board.counter[1].lastError, 0u);

    // A base device given up after a failed configuration request fails the same way.
    ASSERT_EQ(HRXReleaseBoardId(&board), HRX_OK);
    ASSERT_EQ(board.hBoard, nullptr);
    // The base device is closed now, so the baseline falls by one; otherwise counterHandlesOpen
    // would expect a handle too many.
    --baseDevices;
    EXPECT_EQ(HRXStartPacer(&board, 20), HRXERR_ENABLEINTERUPT_FAILED);
    EXPECT_TRUE(counterHandlesOpen());
}

TEST_F(PacerClockTest, StartPacerWaitsForPendingCounterCommands) {
    initPacer();
    // Both replies carry the word 7, yet the start succeeds: a command that completes through the
    // wait does not have its reply word taken as status. A command that completes at once does.
    driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::pendingUntilWait(le32(7)));
    driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::pendingUntilWait(le32(7)));
    EXPECT_EQ(HRXStartPacer(&board, 1000), HRX_OK);
    EXPECT_EQ(sent(), (std::vector<Sent>{rateGenerator(1, 2000, 4), rateGenerator(0, 2000, 0),
                                         enableInterrupt(5)}));
    // One wait per pending counter command; the synchronous enable adds none.
    EXPECT_EQ(hrx::harness::callCount(OsCall::WaitForSingleObject), 2u);
    EXPECT_TRUE(counterHandlesOpen());
}

// A fault in the k-th counter command of a start.
struct CommandFault {
    const char* what;
    enum { kRefuse, kReplyWord, kResetFails, kWaitFails } kind;
    // The refusal's error code or the reply's status word; the two kinds that fail an OS call
    // ignore it.
    DWORD value;
    int32_t status;
};

// A refusal maps to HRXERR_INITCLOCK_FAILED except for ERROR_GENERIC_NOT_MAPPED, which has its own
// status. A nonzero reply word is returned unchanged, so 9 stays 9.
const CommandFault kCommandFaults[] = {
    {"refused", CommandFault::kRefuse, 5, HRXERR_INITCLOCK_FAILED},
    {"refused for direction", CommandFault::kRefuse, ERROR_GENERIC_NOT_MAPPED,
     HRXERR_INVALID_IO_DIRECTION},
    {"nonzero status word", CommandFault::kReplyWord, 9, 9},
    {"event reset fails", CommandFault::kResetFails, 0, HRXERR_FAILED_RESET_OVERLAP},
    {"wait fails", CommandFault::kWaitFails, 0, HRXERR_WAIT_FAILED},
};

// Scripts the fault into the k-th (1-based) counter command from now; the earlier ones
// complete at once with status 0.
void injectCommandFault(hrx::test::ScriptedDriver& driver, const CommandFault& fault, int k) {
    for (int i = 1; i < k; ++i) driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::word(0));
    switch (fault.kind) {
        case CommandFault::kRefuse:
            driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::refuse(fault.value));
            break;
        case CommandFault::kReplyWord:
            driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::word(fault.value));
            break;
        case CommandFault::kResetFails:
            // Each counter command resets its event once, so skipping k - 1 resets hits the k-th
            // command.
            hrx::harness::failCalls(OsCall::ResetEvent, k - 1, 1, ERROR_INVALID_HANDLE);
            break;
        case CommandFault::kWaitFails:
            // The command has to be left pending or no wait would take place. The earlier commands
            // complete at once and do not wait, so the first wait is the k-th command's and
            // nothing is skipped.
            driver.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::pending());
            hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
            break;
    }
}

struct StartStep {
    uint32_t period;
    int failingCommand;  // 1-based
    // Includes the failing command itself, since most faults strike after it was sent.
    std::vector<Sent> reachingTheDriver;
};

TEST_F(PacerClockTest, StartPacerClosesTheClockWhenACounterCommandFails) {
    const StartStep steps[] = {
        {7, 1, {rateGenerator(1, 28000, 0)}},
        {16, 1, {rateGenerator(1, 252, 4)}},  // counter 0 is never loaded
        {16, 2, {rateGenerator(1, 252, 4), rateGenerator(0, 252, 0)}},
    };
    for (const auto& step : steps) {
        for (const auto& fault : kCommandFaults) {
            // Can succeed in each round only because the failed start before it closed both
            // counters.
            initPacer();
            const HANDLE event0 = board.counter[0].overlapped.hEvent;
            injectCommandFault(driver, fault, step.failingCommand);
            EXPECT_EQ(HRXStartPacer(&board, step.period), fault.status)
                << fault.what << ", period " << step.period << ", command " << step.failingCommand;
            std::vector<Sent> expected = step.reachingTheDriver;
            // The event is reset before the request goes out, so with this fault the failing
            // command does not reach the driver.
            if (fault.kind == CommandFault::kResetFails) expected.pop_back();
            // No interrupt enable is expected: a failed load ends the start before it.
            EXPECT_EQ(sent(), expected) << fault.what;
            EXPECT_TRUE(counterHandlesClosed()) << fault.what;
            EXPECT_EQ(board.counter[0].overlapped.hEvent, event0);
            // After such a failure the clock must be opened with HRXInitPacer before another
            // start.
            EXPECT_EQ(HRXStartPacer(&board, step.period), HRXERR_PACER_NOT_INITIALISED);
        }
    }
}

// ---- HRXStopPacer -----------------------------------------------------------------------------

TEST_F(PacerClockTest, StopPacerDisablesParksBothCountersAndClosesThem) {
    // The clock was opened but not started; the stop sends its full sequence all the same.
    initPacer();
    EXPECT_EQ(HRXStopPacer(&board), HRX_OK);
    // The interrupt is disabled before the counters are touched, and counter 0 is parked before
    // counter 1, the reverse of the loading order.
    EXPECT_EQ(sent(), (std::vector<Sent>{disableInterrupt(), parking(0), parking(1)}));
    EXPECT_TRUE(counterHandlesClosed());
    // The events stay in the record for the next init to reuse.
    EXPECT_NE(board.counter[0].overlapped.hEvent, nullptr);
    EXPECT_NE(board.counter[1].overlapped.hEvent, nullptr);
}

TEST_F(PacerClockTest, StopPacerOnAClosedClockReportsNotInitialisedAndTouchesNothing) {
    EXPECT_EQ(HRXStopPacer(&board), HRXERR_PACER_NOT_INITIALISED);
    initPacer();
    for (int n : {0, 1}) {
        HRXBOARDID half = board;
        half.counter[n].hDevice = nullptr;
        EXPECT_EQ(HRXStopPacer(&half), HRXERR_PACER_NOT_INITIALISED) << "counter " << n;
        // The refused stop leaves the other counter's handle in place and does not close it
        // halfway.
        EXPECT_EQ(half.counter[1 - n].hDevice, board.counter[1 - n].hDevice);
    }
    // Counts from initPacer on, which resets the harness, so it covers the two refusals in the
    // loop.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

struct StopFault {
    const char* what;
    // A plain function pointer, so the cases can use only lambdas without captures; the driver is
    // passed in, and the OS faults go through the harness's free functions.
    void (*inject)(hrx::test::ScriptedDriver&);
    int32_t status;
    // The steps up to and including the failing one, as far as the driver saw them; later steps
    // are skipped, but the handles are closed regardless.
    std::vector<Sent> reachingTheDriver;
};

TEST_F(PacerClockTest, StopPacerClosesTheClockOnEveryExit) {
    const StopFault cases[] = {
        {"disable refused",
         [](hrx::test::ScriptedDriver& d) {
             d.script(IOCTL_HRX_DISABLE_INTERRUPT, Reply::refuse(5));
         },
         HRXERR_DISABLEINTERUPT_FAILED,
         {disableInterrupt()}},
        {"disable fails in the OS",
         [](hrx::test::ScriptedDriver&) {
             // Fails the call before the driver is reached, so the expected list is empty although
             // the status equals that of a refusal.
             hrx::harness::failCalls(OsCall::DeviceIoControl, 0, 1, ERROR_INVALID_HANDLE);
         },
         HRXERR_DISABLEINTERUPT_FAILED,
         {}},
        {"disable reply word nonzero",
         [](hrx::test::ScriptedDriver& d) {
             d.script(IOCTL_HRX_DISABLE_INTERRUPT, Reply::word(HRXERR_PCI_ISR_FUNCTION_ACTIVE));
         },
         HRXERR_PCI_ISR_FUNCTION_ACTIVE,
         {disableInterrupt()}},
        {"counter 0 not parked",
         [](hrx::test::ScriptedDriver& d) {
             d.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::refuse(5));
         },
         HRXERR_INITCLOCK_FAILED,
         {disableInterrupt(), parking(0)}},
        {"counter 1 not parked",
         [](hrx::test::ScriptedDriver& d) {
             // Consumed by counter 0's parking, so that the next scripted reply meets counter 1.
             d.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::word(0));
             d.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::word(12));
         },
         12,
         {disableInterrupt(), parking(0), parking(1)}},
        {"counter 1's wait fails",
         [](hrx::test::ScriptedDriver& d) {
             d.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::word(0));
             d.script(IOCTL_HRX_PROGRAM_COUNTER, Reply::pending());
             // Counter 0 completes at once and does not wait, which makes the first wait counter
             // 1's.
             hrx::harness::failCalls(OsCall::WaitForSingleObject, 0, 1, ERROR_INVALID_HANDLE);
         },
         HRXERR_WAIT_FAILED,
         {disableInterrupt(), parking(0), parking(1)}},
    };
    for (const auto& c : cases) {
        initPacer();
        c.inject(driver);
        EXPECT_EQ(HRXStopPacer(&board), c.status) << c.what;
        EXPECT_EQ(sent(), c.reachingTheDriver) << c.what;
        EXPECT_TRUE(counterHandlesClosed()) << c.what;
        // A second stop confirms that the failed one left the clock closed and not half open.
        EXPECT_EQ(HRXStopPacer(&board), HRXERR_PACER_NOT_INITIALISED) << c.what;
    }
}

TEST_F(PacerClockTest, StopPacerTakesAShortDisableReplyAsSuccess) {
    initPacer();
    driver.script(IOCTL_HRX_DISABLE_INTERRUPT, Reply::now({}));
    EXPECT_EQ(HRXStopPacer(&board), HRX_OK);
    // Three requests are the disable and two parkings: the empty reply did not end the stop early.
    EXPECT_EQ(sent().size(), 3u) << "both counters parked";
}

TEST_F(PacerClockTest, PacerOperationsRefuseANullBoard) {
    EXPECT_EQ(HRXInitPacer(nullptr), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXStartPacer(nullptr, 10), HRXERR_NULL_POINTER);
    EXPECT_EQ(HRXStopPacer(nullptr), HRXERR_NULL_POINTER);
    // The pointer is checked before any OS call is made.
    EXPECT_EQ(hrx::harness::totalCalls(), 0u);
}

}  // namespace
