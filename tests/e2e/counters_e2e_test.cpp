// Counters and the pacer clock from the API, seen through the simulator's state.
#include <string>
#include <vector>

#include "e2e.h"

namespace e2e {
namespace {

// The tests act through the API and then read the simulator's counters, so they check what reached
// the board as well as the returned status.
class CountersE2e : public E2eTest {};

TEST_F(CountersE2e, ProgramCounterParksTheCounterUnderTheGivenInput) {
    Board pio(HRX_BOARD_PIO, 0);
    // Number 0 and port 1 select the counter that the simulator calls PIO0_5401.
    Device counter(pio, HRX_DEVICE_COUNTER, 0, 1);
    ASSERT_EQ(counter.status, HRX_OK);
    EXPECT_EQ(HRXProgramCounter(&counter.d, 6), HRX_OK);
    HRXSIM_COUNTER_STATE s{};
    ASSERT_EQ(hrxsim_get_counter("PIO0_5401", &s), HRXSIM_OK);
    EXPECT_EQ(s.control, 0x30);
    EXPECT_EQ(s.count, 0xFFFF);
    EXPECT_EQ(s.input, 6);
    EXPECT_EQ(s.mode, 0);
}

TEST_F(CountersE2e, StartAndStopThePacerClock) {
    for (uint32_t kind : {HRX_BOARD_PIO, HRX_BOARD_DIO, HRX_BOARD_ADC, HRX_BOARD_RLY}) {
        Board board(kind, 0);
        ASSERT_EQ(board.status, HRX_OK);
        // Skips the seven characters of the device prefix and PCI, which leaves the simulator's
        // board name, such as PIO0.
        const std::string name = std::string(board.id.path).substr(7, 4);
        ASSERT_EQ(HRXInitPacer(&board.id), HRX_OK);
        // 1000 ms: two stages of 2000.
        ASSERT_EQ(HRXStartPacer(&board.id, 1000), HRX_OK) << name;
        HRXSIM_PACER_STATE p{};
        ASSERT_EQ(hrxsim_get_pacer(name.c_str(), &p), HRXSIM_OK);
        EXPECT_EQ(p.enabled, 1);
        EXPECT_EQ(p.source, kind == HRX_BOARD_PIO ? 5u : 3u);
        EXPECT_EQ(p.period_ns, 1'000'000'000ull);
        // 10 ms: counter 1 alone.
        ASSERT_EQ(HRXStartPacer(&board.id, 10), HRX_OK);
        hrxsim_get_pacer(name.c_str(), &p);
        EXPECT_EQ(p.period_ns, 10'000'000ull);
        ASSERT_EQ(HRXStopPacer(&board.id), HRX_OK);
        hrxsim_get_pacer(name.c_str(), &p);
        EXPECT_EQ(p.enabled, 0);
        EXPECT_EQ(p.period_ns, 0u);  // both counters parked
    }
}

TEST_F(CountersE2e, APacerFunctionReadsTheTicksSinceThePacerStarted) {
    // In this mode the clock moves when the test advances it, so the tick count is exact: 20 ms at
    // 2 ms a tick gives 10.
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    Board pio(HRX_BOARD_PIO, 0);
    ASSERT_EQ(HRXInitPacer(&pio.id), HRX_OK);
    ASSERT_EQ(HRXStartPacer(&pio.id, 2), HRX_OK);
    hrxsim_advance_us(20'000);
    uint32_t value = 0;
    EXPECT_EQ(HRXAddPacerFunction(&pio.id, 1, &value), HRX_OK);
    EXPECT_EQ(value, 10u);
    // The 7 shows that a refused function leaves the caller's value untouched.
    value = 7;
    EXPECT_EQ(HRXAddPacerFunction(&pio.id, 12345, &value), HRXERR_FAILED_ADD_ACTION);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(HRXStopPacer(&pio.id), HRX_OK);
}

TEST_F(CountersE2e, APacerStartedBelowAMillisecondTicksOnScheduleAndKeepsItsLastTicksLateness) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    // The argument is a divisor of the 4 MHz clock and not a time, which allows periods shorter
    // than HRXStartPacer's whole milliseconds.
    ASSERT_EQ(hrxsim_start_pacer("PIO0", 400), HRXSIM_OK);  // 100 us
    HRXSIM_PACER_STATE p{};
    hrxsim_get_pacer("PIO0", &p);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.source, 5u);
    EXPECT_EQ(p.period_ns, 100'000u);
    // Ten and a half periods: the half must not count as a tick.
    hrxsim_advance_ns(1'050'000);
    hrxsim_get_pacer("PIO0", &p);
    EXPECT_EQ(p.ticks, 10u);
    int64_t lateness[5000];
    ASSERT_EQ(hrxsim_pacer_lateness("PIO0", lateness, 5000), 10);
    // With the first ten, 5010 ticks have now happened. The array has room for 5000, so the 4096
    // returned is the simulator's limit and not the caller's.
    hrxsim_advance_ns(500'000'000);  // 5000 more: the last 4096 are kept
    ASSERT_EQ(hrxsim_pacer_lateness("PIO0", lateness, 5000), 4096);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(lateness[i], 0) << i;  // virtual time is exact
    EXPECT_EQ(hrxsim_start_pacer("PIO0", 39), HRXSIM_ERR_ARGUMENT);
    EXPECT_EQ(hrxsim_start_pacer("PIO0", 65536), HRXSIM_ERR_ARGUMENT);
    // WDT0 is installed but has no pacer, while PIO7 is not installed at all, and the two get
    // different errors.
    EXPECT_EQ(hrxsim_start_pacer("WDT0", 400), HRXSIM_ERR_NO_DEVICE);
    EXPECT_EQ(hrxsim_start_pacer("PIO7", 400), HRXSIM_ERR_NO_BOARD);
    EXPECT_EQ(hrxsim_pacer_lateness("PIO0", nullptr, 1), HRXSIM_ERR_ARGUMENT);
    // A new start counts again; other kinds than PIO enable with source 3.
    ASSERT_EQ(hrxsim_start_pacer("PIO0", 4000), HRXSIM_OK);
    // Zero entries right after the restart show that the old lateness values were dropped.
    EXPECT_EQ(hrxsim_pacer_lateness("PIO0", lateness, 10), 0);
    ASSERT_EQ(hrxsim_start_pacer("DIO0", 4000), HRXSIM_OK);
    hrxsim_get_pacer("DIO0", &p);
    EXPECT_EQ(p.source, 3u);
}

// Pacer block I/O on a port of an identified board whose pacer runs at 1 ms.
class BlockIoE2e : public CountersE2e {
protected:
    // On 8255 0, port A is set as an output for the patterns and port B as an input for the
    // captures. The pacer is initialised but not started, so a test can choose its time mode
    // first. The buffers hold four bytes each.
    void SetUp() override {
        CountersE2e::SetUp();
        board_ = new Board(HRX_BOARD_PIO, 0);
        ASSERT_EQ(board_->status, HRX_OK);
        ASSERT_EQ(HRXInit8255Modes(&board_->id, 0, 0, 1, 0, 7), HRX_OK);
        ASSERT_EQ(HRXInitPacer(&board_->id), HRX_OK);
        ASSERT_EQ(HRXAllocate(&first_, 4), HRX_OK);
        ASSERT_EQ(HRXAllocate(&second_, 4), HRX_OK);
    }
    void TearDown() override {
        // The pacer is stopped before the buffers are released, because a transfer still
        // outstanding could go on using them. The handle is checked because setup may have failed
        // before the counters were opened.
        if (board_->id.counter[0].hDevice) HRXStopPacer(&board_->id);
        HRXRelease(&first_);
        HRXRelease(&second_);
        delete board_;
        CountersE2e::TearDown();
    }
    // The state starts zeroed, and the result of the query is not checked, so a wrong port name
    // would show up as an unexpected latch value.
    uint32_t latch(const char* port) {
        HRXSIM_PORT_STATE s{};
        hrxsim_get_port(port, &s);
        return s.latch;
    }
    Board* board_ = nullptr;
    HRXBUFFER* first_ = nullptr;
    HRXBUFFER* second_ = nullptr;
};

TEST_F(BlockIoE2e, APatternIsWrittenToAPortOnePerTick) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    Device port(*board_, HRX_DEVICE_8255, 0, 0);
    const uint8_t pattern[] = {0xA1, 0xB2, 0xC3, 0xD4};
    std::memcpy(first_->data, pattern, 4);
    ASSERT_EQ(HRXStartPacer(&board_->id, 1), HRX_OK);
    // Function 2 writes the buffer to the port. The last two arguments are the bytes in a pass and
    // the number of passes, so this transfer ends after four ticks.
    ASSERT_EQ(HRXAddPacerBlockIo(&port.d, &board_->id, 2, first_, nullptr, 4, 1), HRX_IO_PENDING);
    for (int i = 0; i < 4; ++i) {
        // A timeout of 0 only polls. It is checked before each tick, so the transfer must stay
        // pending right up to its last byte.
        EXPECT_EQ(HRXWait(&port.d, 0), HRX_IO_PENDING);
        hrxsim_advance_us(1000);
        EXPECT_EQ(latch("PIO0_550A"), pattern[i]);
        EXPECT_EQ(first_->count, i + 1u);
    }
    EXPECT_EQ(HRXWait(&port.d, 0), HRX_OK);
}

TEST_F(BlockIoE2e, APortIsCapturedIntoTwoBuffersInTurn) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO), HRXSIM_OK);
    ASSERT_EQ(hrxsim_wire("PIO0_550A", "PIO0_550B"), HRXSIM_OK);
    uint32_t value = 0;
    ASSERT_EQ(HRXStartPacer(&board_->id, 1), HRX_OK);
    // This function is added before the capture and so runs first on each tick; the other order
    // would make every captured value one tick old.
    ASSERT_EQ(HRXAddPacerFunction(&board_->id, 2, &value), HRX_OK);  // tick count on 550A
    Device input(*board_, HRX_DEVICE_8255, 0, 1);
    const uint64_t start = hrxsim_now_ns();
    // Three passes of four bytes alternate between the buffers: ticks 1 to 4 fill the first, 5 to
    // 8 the second, and 9 to 12 overwrite the first. That is why the first buffer ends up with the
    // later values.
    ASSERT_EQ(HRXAddPacerBlockIo(&input.d, &board_->id, 1, first_, second_, 4, 3), HRX_IO_PENDING);
    // Waiting lets virtual time run to the transfer's end: 12 ticks.
    ASSERT_EQ(HRXWait(&input.d, 0xFFFFFFFFu), HRX_OK);
    EXPECT_EQ(hrxsim_now_ns() - start, 12'000'000u);
    // Each tick's port count first, then the capture, so tick n reads n.
    EXPECT_EQ(std::vector<uint8_t>(first_->data, first_->data + 4),
              (std::vector<uint8_t>{9, 10, 11, 12}));
    EXPECT_EQ(std::vector<uint8_t>(second_->data, second_->data + 4),
              (std::vector<uint8_t>{5, 6, 7, 8}));
    EXPECT_EQ(first_->count, 4u);
    EXPECT_EQ(second_->count, 4u);
}

TEST_F(BlockIoE2e, StoppingThePacerCompletesAnOutstandingTransfer) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    Device input(*board_, HRX_DEVICE_8255, 0, 1);
    ASSERT_EQ(HRXStartPacer(&board_->id, 1), HRX_OK);
    // A pass count of 0 sets no end, so the transfer is still pending after six ticks although its
    // first pass was complete after four.
    ASSERT_EQ(HRXAddPacerBlockIo(&input.d, &board_->id, 1, first_, nullptr, 4, 0), HRX_IO_PENDING);
    hrxsim_advance_us(6'000);
    EXPECT_EQ(HRXWait(&input.d, 0), HRX_IO_PENDING);
    // Stopping ends the transfer with HRX_OK and not with an error; the buffer's count tells how
    // far the current pass got.
    ASSERT_EQ(HRXStopPacer(&board_->id), HRX_OK);
    EXPECT_EQ(HRXWait(&input.d, 0), HRX_OK);
    EXPECT_EQ(first_->count, 2u);  // six ticks: one pass and a half
}

TEST_F(BlockIoE2e, InRealTimeATransferCompletes) {
    Device port(*board_, HRX_DEVICE_8255, 0, 0);
    ASSERT_EQ(HRXStartPacer(&board_->id, 1), HRX_OK);
    // Three bytes of the four-byte buffer are sent. Their contents do not matter, since the test
    // looks at completion and the count.
    ASSERT_EQ(HRXAddPacerBlockIo(&port.d, &board_->id, 2, first_, nullptr, 3, 1), HRX_IO_PENDING);
    EXPECT_EQ(HRXWait(&port.d, 0xFFFFFFFFu), HRX_OK);
    EXPECT_EQ(first_->count, 3u);
}

}  // namespace
}  // namespace e2e
