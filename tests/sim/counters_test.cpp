// The 8254 counters: what a command records, which commands are refused, and the pacer clock
// that counters 0 and 1 make.
#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// Counters are programmed with a control byte, a 16-bit count and an input selection, and the
// simulator's record is read back to see what was taken. Input 0 is the 4 MHz clock and input 4
// the output of the counter before, which is how counters 0 and 1 chain into one pacer clock. That
// clock must be programmed before the pacer interrupt can be enabled on the board's base device.
// Commands a counter cannot take are answered with a status, malformed requests with a system
// error.
class CountersTest : public SimTest {
protected:
    HRXSIM_COUNTER_STATE counter(const char* name) {
        HRXSIM_COUNTER_STATE s{};
        EXPECT_EQ(hrxsim_get_counter(name, &s), HRXSIM_OK);
        return s;
    }
    uint32_t interrupt(DWORD code, uint32_t source) {
        Result r = request("PIO0_0000", code, le32(source), 4);
        EXPECT_TRUE(r.ok);
        return word(r.reply, 0);
    }
};

TEST_F(CountersTest, ACommandRecordsControlCountAndInput) {
    // In the 8254 control byte, 0x34 is binary 00 11 010 0: select 0, low byte then high byte,
    // mode 2, binary counting. 0x30 differs in the mode alone, which is 0.
    ASSERT_EQ(program("RLY0_5401", 0x34, 1234, 0), 0u);
    HRXSIM_COUNTER_STATE s = counter("RLY0_5401");
    EXPECT_EQ(s.programmed, 1);
    EXPECT_EQ(s.control, 0x34);
    EXPECT_EQ(s.count, 1234);
    EXPECT_EQ(s.mode, 2);
    EXPECT_EQ(s.divisor, 1234u);
    ASSERT_EQ(program("RLY0_5401", 0x30, 0xFFFF, 6), 0u);  // parked
    s = counter("RLY0_5401");
    EXPECT_EQ(s.mode, 0);
    // Mode 0 does not divide, so the divisor is 0 whatever the count.
    EXPECT_EQ(s.divisor, 0u);
    EXPECT_EQ(s.input, 6);
    // Commands add up over reprogramming, while the other fields show the latest one.
    EXPECT_EQ(s.commands, 2u);
    ASSERT_EQ(program("RLY0_5400", 0x34, 0, 0), 0u);
    EXPECT_EQ(counter("RLY0_5400").divisor, 65536u);  // a count of 0 divides by 65536
    EXPECT_EQ(counter("RLY0_5402").programmed, 0);
}

TEST_F(CountersTest, CommandsTheCounterCannotTakeAnswerWithAStatus) {
    const struct {
        const char* counter;
        uint8_t control;
        uint16_t count;
        uint8_t input;
        uint32_t status;
    } cases[] = {
        {"PIO0_5400", 0x34, 100, 4, HRXERR_INVALID_COUNTER_INPUT},  // no counter before 0
        {"PIO0_5401", 0x34, 100, 1, HRXERR_INVALID_COUNTER_INPUT},
        {"PIO0_5401", 0x35, 100, 0, HRXERR_FAILED_PROGRAM_CNTRLCTRL},  // BCD
        {"PIO0_5401", 0x74, 100, 0, HRXERR_FAILED_PROGRAM_CNTRLCTRL},  // select bits
        {"PIO0_5401", 0x14, 100, 0, HRXERR_FAILED_PROGRAM_CNTRLCTRL},  // low byte only
        {"PIO0_5401", 0x34, 1, 0, HRXERR_INVALID_COUNTER_VALUE},
    };
    for (const auto& c : cases)
        EXPECT_EQ(program(c.counter, c.control, c.count, c.input), c.status) << int(c.control);
    // A refused command leaves no trace in the record.
    EXPECT_EQ(counter("PIO0_5401").programmed, 0);
    // Three bytes cannot hold control, count and input, so the request itself fails with 87,
    // ERROR_INVALID_PARAMETER, instead of carrying a status.
    EXPECT_EQ(request("PIO0_5401", IOCTL_HRX_PROGRAM_COUNTER, {0x34, 0, 0}, 4).error, 87u);
}

TEST_F(CountersTest, ThePacerInterruptNeedsAClockAndASourceWord) {
    // Source 5 is accepted further down, so what is refused here is the missing clock.
    EXPECT_EQ(interrupt(IOCTL_HRX_ENABLE_INTERRUPT, 5),
              static_cast<uint32_t>(HRXERR_INVALID_PACERCLOCK));
    // Two stages: counter 0 divides 4 MHz by 2000 and counter 1 divides its output by 2000.
    ASSERT_EQ(program("PIO0_5401", 0x34, 2000, 4), 0u);
    ASSERT_EQ(program("PIO0_5400", 0x34, 2000, 0), 0u);
    // With a good clock in place, the refusal can only be about the source word.
    EXPECT_EQ(interrupt(IOCTL_HRX_ENABLE_INTERRUPT, 7),
              static_cast<uint32_t>(HRXERR_INVALID_INTERRUPT_INDEX));
    EXPECT_EQ(interrupt(IOCTL_HRX_ENABLE_INTERRUPT, 5), 0u);
    HRXSIM_PACER_STATE p{};
    ASSERT_EQ(hrxsim_get_pacer("PIO0", &p), HRXSIM_OK);
    EXPECT_EQ(p.enabled, 1);
    EXPECT_EQ(p.source, 5u);
    // 2000 times 2000 is 4,000,000 counts of 250 ns, which makes one second.
    EXPECT_EQ(p.period_ns, 1'000'000'000ull);
    EXPECT_EQ(interrupt(IOCTL_HRX_DISABLE_INTERRUPT, 5), 0u);
    hrxsim_get_pacer("PIO0", &p);
    EXPECT_EQ(p.enabled, 0);
    // One stage: counter 1 alone on the 4 MHz clock.
    ASSERT_EQ(program("PIO0_5401", 0x34, 4000, 0), 0u);
    // The period is reported while the pacer is disabled. Counter 0 still holds 2000, but input 0
    // bypasses it: 4000 times 250 ns is 1 ms.
    hrxsim_get_pacer("PIO0", &p);
    EXPECT_EQ(p.period_ns, 1'000'000ull);
    EXPECT_EQ(request("WDT0_0000", IOCTL_HRX_ENABLE_INTERRUPT, le32(3), 4).error, 1u);
}

}  // namespace
}  // namespace hrx::simtest
