// The driver's own controls: completion modes, injected faults, the trace, virtual time with
// the platform clock following it, and what happens to pending requests.
#include <thread>

#include "sim_fixture.h"
#include "support/os_harness.h"

namespace hrx::simtest {
namespace {

// Fixture with the 8255 of PIO0 configured and its port A open. A failed ASSERT in SetUp keeps the
// test body from running, so no test works on a board left unconfigured.
class DriverTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 1, 7), 0u);
        port_ = open("PIO0_550A", true);
    }
    HANDLE port_ = nullptr;
};

TEST_F(DriverTest, APortWriteMadePendingCompletesWhenVirtualTimeReachesIt) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
    // The delay is in nanoseconds: 1'000'000 is 1000 us, which the advances of 999 and 1 us below
    // reach exactly.
    ASSERT_EQ(hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 1'000'000),
              HRXSIM_OK);
    Overlapped write(port_, IOCTL_HRX_WRITE_PORT, {0x77}, 4);
    ASSERT_TRUE(write.startedPending());
    EXPECT_EQ(hrxsim_pending_count(), 1);
    hrxsim_advance_us(999);
    EXPECT_FALSE(write.done());
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("PIO0_550A", &s);
    EXPECT_EQ(s.latch, 0u);  // carried out when it completes
    hrxsim_advance_us(1);
    EXPECT_TRUE(write.done());
    EXPECT_EQ(word(write.reply(), 0), 0u);
    hrxsim_get_port("PIO0_550A", &s);
    EXPECT_EQ(s.latch, 0x77u);
    EXPECT_EQ(hrxsim_pending_count(), 0);
    // Reads still complete at once.
    Overlapped read(port_, IOCTL_HRX_READ_PORT, {}, 1);
    // The setting applies to port writes alone, so this read completes within its call and returns
    // the value just latched.
    EXPECT_FALSE(read.startedPending());
    EXPECT_EQ(read.reply()[0], 0x77);
}

// The simulator stays in real time and nothing is waited for, so the conversion can be done only
// if the starting call completed it; its start error is then 0 and not the pending one.
TEST_F(DriverTest, ConversionsCanBeMadeToCompleteAtOnce) {
    hrxsim_set_completion(HRXSIM_REQ_CONVERSION, HRXSIM_COMPLETE_AT_ONCE, 0);
    HANDLE ai = open("ADC0_AI00", true);
    Overlapped conversion(ai, IOCTL_HRX_READ_PORT, {0, 0, 0}, 4);
    EXPECT_FALSE(conversion.startedPending());
    EXPECT_EQ(conversion.startError(), 0u);
    EXPECT_TRUE(conversion.done());
}

TEST_F(DriverTest, FaultsRefuseOrAnswerTheNextMatchingRequests) {
    // A null device name matches every device, and the last argument is how many requests the
    // fault lasts for. The write that follows is no port read, so it uses up neither of the two.
    ASSERT_EQ(hrxsim_inject_fault(HRXSIM_REQ_PORT_READ, nullptr, HRXSIM_FAULT_REFUSE, 31, 2),
              HRXSIM_OK);
    ASSERT_EQ(
        hrxsim_inject_fault(HRXSIM_REQ_ANY, "PIO0_550B", HRXSIM_FAULT_STATUS, HRXERR_BOARD_BUSY, 1),
        HRXSIM_OK);
    EXPECT_EQ(request(port_, IOCTL_HRX_WRITE_PORT, {1}, 4).ok, true);  // not a read
    EXPECT_EQ(request(port_, IOCTL_HRX_READ_PORT, {}, 1).error, 31u);
    // This read matches both faults, and the one injected first takes it. The second is not used
    // up by that, which is why it is still there to answer the write to the same port below.
    EXPECT_EQ(request("PIO0_550B", IOCTL_HRX_READ_PORT, {}, 1).error, 31u);
    EXPECT_TRUE(request(port_, IOCTL_HRX_READ_PORT, {}, 1).ok);  // both used up
    Result busy = request("PIO0_550B", IOCTL_HRX_WRITE_PORT, {1}, 4);
    ASSERT_TRUE(busy.ok);
    EXPECT_EQ(word(busy.reply, 0), static_cast<uint32_t>(HRXERR_BOARD_BUSY));
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("PIO0_550B", &s);
    EXPECT_EQ(s.writes, 0u);  // the board never saw it
    EXPECT_EQ(word(request("PIO0_550B", IOCTL_HRX_WRITE_PORT, {1}, 4).reply, 0), 0u);
    // A refusal needs an error to refuse with, so 0 is rejected, as is a device that does not
    // exist.
    EXPECT_EQ(hrxsim_inject_fault(HRXSIM_REQ_ANY, nullptr, HRXSIM_FAULT_REFUSE, 0, 1),
              HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_inject_fault(HRXSIM_REQ_ANY, "PIO9", HRXSIM_FAULT_REFUSE, 5, 1),
              HRXSIM_ERR_NO_DEVICE);
}

// A failing fault is a request the driver accepts and then fails: pending, then completed with
// the error when its kind completes, the board never seeing it.
TEST_F(DriverTest, AFailingFaultCompletesTheAcceptedRequestWithItsError) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
    // The count of 2 covers the two writes below, one for each way of completing.
    ASSERT_EQ(hrxsim_inject_fault(HRXSIM_REQ_PORT_WRITE, nullptr, HRXSIM_FAULT_FAIL, 1167, 2),
              HRXSIM_OK);
    EXPECT_EQ(hrxsim_inject_fault(HRXSIM_REQ_ANY, nullptr, HRXSIM_FAULT_FAIL, 0, 1),
              HRXSIM_ERR_ARGUMENT);
    HANDLE port = open("PIO0_550B", true);
    {
        // In the natural completion at once: pending, and completed before the call returned.
        Overlapped write(port, IOCTL_HRX_WRITE_PORT, {1}, 4);
        ASSERT_TRUE(write.startedPending());
        ASSERT_TRUE(write.done());
        EXPECT_EQ(write.block().Internal, 0xC000009Du);  // STATUS_DEVICE_NOT_CONNECTED
        // The reply buffer still holds its 0xEE fill: a request that fails after being accepted
        // brings no reply bytes.
        EXPECT_EQ(write.reply(), Bytes(4, 0xEE));
    }
    // The fault keeps to the completion chosen for its kind: with a delay of 5000 ns the error
    // arrives at 5 us and not at 4.
    hrxsim_set_completion(HRXSIM_REQ_PORT_WRITE, HRXSIM_COMPLETE_PENDING, 5'000);
    Overlapped write(port, IOCTL_HRX_WRITE_PORT, {1}, 4);
    ASSERT_TRUE(write.startedPending());
    hrxsim_advance_us(4);
    EXPECT_FALSE(write.done());
    hrxsim_advance_us(1);
    ASSERT_TRUE(write.done());
    EXPECT_EQ(write.block().Internal, 0xC000009Du);
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("PIO0_550B", &s);
    EXPECT_EQ(s.writes, 0u);
    // A synchronous request so failed returns at once, with the error.
    ASSERT_EQ(hrxsim_inject_fault(HRXSIM_REQ_CONFIGURE, nullptr, HRXSIM_FAULT_FAIL, 31, 1),
              HRXSIM_OK);
    // These are the words SetUp passes through configure, sent with request so that the error of
    // the call can be seen.
    const Result configured = request("PIO0_0000", IOCTL_HRX_INIT_8255_MODES,
                                      cat({le32(0), le32(0), le32(1), le32(1), le32(7)}), 4);
    EXPECT_FALSE(configured.ok);
    EXPECT_EQ(configured.error, 31u);
}

TEST_F(DriverTest, TheTraceRecordsRequestsAndTheirOutcomes) {
    EXPECT_EQ(hrxsim_trace_is_on(), 0);
    hrxsim_trace(1);
    EXPECT_EQ(hrxsim_trace_is_on(), 1);
    request(port_, IOCTL_HRX_WRITE_PORT, {0xAB}, 4);
    // A request the driver refuses is traced too, with its error. The read made after tracing is
    // switched off is not, so the count stays at 2.
    request("PIO0_550B", IOCTL_HRX_WRITE_BIT, {9, 1}, 0);
    hrxsim_trace(0);
    EXPECT_EQ(hrxsim_trace_is_on(), 0);
    request(port_, IOCTL_HRX_READ_PORT, {}, 1);
    ASSERT_EQ(hrxsim_trace_count(), 2);
    HRXSIM_TRACE_ENTRY e{};
    ASSERT_EQ(hrxsim_trace_entry(0, &e), HRXSIM_OK);
    EXPECT_STREQ(e.device, "PIO0_550A");
    EXPECT_EQ(e.code, IOCTL_HRX_WRITE_PORT);
    EXPECT_EQ(e.kind, HRXSIM_REQ_PORT_WRITE);
    EXPECT_EQ(e.in_size, 1u);
    EXPECT_EQ(e.in[0], 0xAB);
    EXPECT_EQ(e.outcome, HRXSIM_OUTCOME_DONE);
    EXPECT_EQ(e.reply_size, 4u);
    ASSERT_EQ(hrxsim_trace_entry(1, &e), HRXSIM_OK);
    EXPECT_EQ(e.outcome, HRXSIM_OUTCOME_REFUSED);
    EXPECT_EQ(e.error, 87u);
    char line[256];
    ASSERT_GT(hrxsim_trace_text(1, line, sizeof line), 0);
    EXPECT_NE(std::string(line).find("PIO0_550B"), std::string::npos) << line;
    EXPECT_NE(std::string(line).find("refused 87"), std::string::npos) << line;
    hrxsim_trace_clear();
    EXPECT_EQ(hrxsim_trace_count(), 0);
}

TEST_F(DriverTest, ThePlatformClockFollowsVirtualTime) {
    // Time can be advanced by hand only in a virtual mode.
    ASSERT_EQ(hrxsim_advance_us(1), HRXSIM_ERR_STATE);  // real time
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    const uint64_t simBefore = hrxsim_now_ns();
    const uint64_t clockBefore = hrx::harness::clockNow();
    ASSERT_EQ(hrxsim_advance_us(2'000'000), HRXSIM_OK);
    EXPECT_EQ(hrxsim_now_ns() - simBefore, 2'000'000'000ull);
    // The platform clock counts in units of 100 ns, so 2 s is 20'000'000 of them.
    EXPECT_EQ(hrx::harness::clockNow() - clockBefore, 20'000'000u);  // in 100 ns units
    // Each step of 33 ns is less than one clock unit, and rounding every step down would leave the
    // clock standing still. Together the steps make 33'000 ns, or 330 units.
    for (int i = 0; i < 1000; ++i) hrxsim_advance_ns(33);            // no drift from rounding
    EXPECT_EQ(hrx::harness::clockNow() - clockBefore, 20'000'000u + 330u);
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_REAL), HRXSIM_OK);
    EXPECT_GE(hrxsim_now_ns(), simBefore + 2'000'033'000ull);  // time never goes back
}

// Virtual time chosen before any request starts at the fixed origin, whatever real time has
// passed since the reset; once a request has seen the time, it never goes back.
using ClockOriginTest = SimTest;

// Uses the plain fixture because the configure request in DriverTest's SetUp would already have
// seen the time, and virtual time could then no longer start at the origin.
TEST_F(ClockOriginTest, VirtualTimeStartsAtTheOriginUntilARequestHasSeenTheTime) {
    // Lets some real time pass, so that finding the clock at the origin shows it was put there and
    // not merely that no time had gone by.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    EXPECT_EQ(hrxsim_now_ns(), uint64_t{HRXSIM_TIME_ORIGIN_NS});
    ASSERT_EQ(hrxsim_advance_us(5), HRXSIM_OK);
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_REAL), HRXSIM_OK);
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    EXPECT_GE(hrxsim_now_ns(), HRXSIM_TIME_ORIGIN_NS + 5'000ull);  // on from where it was

    ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);  // real time again
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // This is the request that sees the time. From here on a switch to virtual time has to
    // continue from the present reading.
    ASSERT_EQ(configure("PIO0", IOCTL_HRX_INIT_8255_MODES, 0, 0, 1, 1, 7), 0u);
    const uint64_t seen = hrxsim_now_ns();
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    EXPECT_GE(hrxsim_now_ns(), seen);

    // A reset forgets that the time was seen, so the origin applies again.
    ASSERT_EQ(hrxsim_reset(HRXSIM_SET_DEFAULT), HRXSIM_OK);
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    EXPECT_EQ(hrxsim_now_ns(), uint64_t{HRXSIM_TIME_ORIGIN_NS});
}

TEST_F(DriverTest, InAutoVirtualTimeWaitingForARequestBringsTimeToItsCompletion) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);
    HANDLE ai = open("ADC0_AI00", true);
    const uint64_t before = hrxsim_now_ns();
    // Range 3 is given in bits 2 and 3 of the control byte and again in the last byte.
    Overlapped conversion(ai, IOCTL_HRX_READ_PORT, {3 << 2, 0, 3}, 4);  // range 3: 1 ms
    ASSERT_TRUE(conversion.startedPending());
    // Starting the request does not move time. The wait does, and by exactly the 1 ms the
    // conversion takes, without that time really passing.
    EXPECT_EQ(hrxsim_now_ns(), before);
    ASSERT_TRUE(conversion.done(INFINITE));
    EXPECT_EQ(hrxsim_now_ns(), before + 1'000'000);
    EXPECT_EQ(static_cast<int16_t>(half(conversion.reply(), 2)), 0);
}

TEST_F(DriverTest, AnotherThreadCanAdvanceTimeForABlockedCaller) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
    // Opened without the flag that the handles used with Overlapped get: request blocks its thread
    // until the conversion completes.
    HANDLE ai = open("ADC0_AI00");
    Result result{};
    std::thread caller([&] { result = request(ai, IOCTL_HRX_READ_PORT, {0, 0, 0}, 4); });
    // The conversion must be pending before time moves. Had the 23 us been spent first, the caller
    // would start its conversion afterwards and wait for time that nobody advances.
    ASSERT_EQ(hrxsim_wait_pending(1, 10'000), HRXSIM_OK);
    hrxsim_advance_us(23);
    caller.join();
    EXPECT_TRUE(result.ok);
    // With the conversion finished nothing is pending, and a timeout of 0 reports that at once.
    EXPECT_EQ(hrxsim_wait_pending(1, 0), HRXSIM_ERR_TIMEOUT);
}

TEST_F(DriverTest, PendingRequestsOfARemovedBoardCompleteAsNotConnected) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
    // The read is due after one second of virtual time, which this test never lets pass, so its
    // completion can come only from the removal of the board.
    hrxsim_set_completion(HRXSIM_REQ_PORT_READ, HRXSIM_COMPLETE_PENDING, 1'000'000'000);
    {
        Overlapped read(port_, IOCTL_HRX_READ_PORT, {}, 1);
        ASSERT_TRUE(read.startedPending());
        ASSERT_EQ(hrxsim_remove_board(HRXSIM_PIO, 0), HRXSIM_OK);
        ASSERT_TRUE(read.done());
        EXPECT_EQ(read.block().Internal, 0xC000009Du);  // STATUS_DEVICE_NOT_CONNECTED
    }
    EXPECT_EQ(hrxsim_pending_count(), 0);
}

TEST_F(DriverTest, ClosingADeviceCancelsItsPendingRequests) {
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
    hrxsim_set_completion(HRXSIM_REQ_ANY, HRXSIM_COMPLETE_PENDING, 5'000);
    HANDLE port = open("PIO0_550B", true);
    Overlapped write(port, IOCTL_HRX_WRITE_PORT, {0x11}, 4);
    ASSERT_TRUE(write.startedPending());
    // The port was the last handle opened, so it is the last in the list; taking it out keeps the
    // teardown from closing it again.
    handles_.pop_back();
    CloseHandle(port);
    EXPECT_EQ(hrxsim_pending_count(), 0);
    ASSERT_TRUE(write.done());
    EXPECT_EQ(write.block().Internal, 0xC0000120u);  // STATUS_CANCELLED
    // Moves time past the 5 us at which the write was due. A completion still scheduled would now
    // overwrite the reply and set the latch, so both are checked afterwards.
    hrxsim_advance_us(10);
    EXPECT_EQ(write.reply(), Bytes(4, 0xEE));  // no reply reached it
    HRXSIM_PORT_STATE s{};
    hrxsim_get_port("PIO0_550B", &s);
    EXPECT_EQ(s.latch, 0u);
}

}  // namespace
}  // namespace hrx::simtest
