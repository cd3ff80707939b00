// Counters and the pacer clock from the API, seen through the simulator's state.
#include "e2e.h"

namespace e2e {
namespace {

class CountersE2e : public E2eTest {};

TEST_F(CountersE2e, ProgramCounterParksTheCounterUnderTheGivenInput) {
    Board pio(HRX_BOARD_PIO, 0);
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

TEST_F(CountersE2e, PacerFunctionsAreNotImplementedYet) {
    Board pio(HRX_BOARD_PIO, 0);
    ASSERT_EQ(HRXInitPacer(&pio.id), HRX_OK);
    uint32_t value = 7;
    EXPECT_EQ(HRXAddPacerFunction(&pio.id, 1, &value), HRX_NOTIMPLEMENTED);
    EXPECT_EQ(value, 7u);
    EXPECT_EQ(HRXStopPacer(&pio.id), HRX_OK);
}

}  // namespace
}  // namespace e2e
