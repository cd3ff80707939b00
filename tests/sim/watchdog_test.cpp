// The watchdog: its operations, its set and read blocks, and tripping, in virtual time.
#include "sim_fixture.h"

namespace hrx::simtest {
namespace {

// Takes one watchdog through arming, warning, tripping, clearing and disarming, and checks what it
// refuses. SetUp switches the simulator to virtual time, so deadlines are reached by advancing the
// clock and can be tested to the microsecond. Settings go in through set() or single operations,
// and read() fetches the state block that the tests take apart by offset.
class WatchdogTest : public SimTest {
protected:
    void SetUp() override {
        SimTest::SetUp();
        hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL);
        wd_ = open("WDT0_WD00");
    }
    Result operate(uint8_t op, uint8_t value) {
        return request(wd_, IOCTL_HRX_WATCHDOG, {op, value}, 1);
    }
    // Times are in milliseconds. Bad settings still succeed as requests and are reported in the
    // returned status word.
    uint32_t set(uint32_t timeout, uint32_t flags, uint32_t warning) {
        Result r = request(wd_, IOCTL_HRX_SET_WDT,
                           cat({le32(timeout), le32(flags), le32(warning), le32(0), le32(0)}), 4);
        EXPECT_TRUE(r.ok);
        return word(r.reply, 0);
    }
    Bytes read() {
        Result r = request(wd_, IOCTL_HRX_READ_WDT, {}, 14);
        EXPECT_TRUE(r.ok);
        return r.reply;
    }
    HANDLE wd_ = nullptr;
};

TEST_F(WatchdogTest, TripsWhenNotRefreshedInTime) {
    ASSERT_EQ(set(500, 1, 100), 0u);
    // The block holds the state flags at 0, the time left at 2, the timeout at 6 and the trip
    // count at 10.
    Bytes block = read();
    EXPECT_EQ(half(block, 0), 1);  // enabled
    EXPECT_EQ(word(block, 2), 500u);
    EXPECT_EQ(word(block, 6), 500u);
    hrxsim_advance_us(450'000);
    EXPECT_EQ(half(read(), 0), 1 | 4);  // warning: 50 ms left
    ASSERT_TRUE(operate(2, 0).ok);      // refresh
    hrxsim_advance_us(499'999);
    // One microsecond is left, and it is reported as 1 ms: the remaining time is rounded up, so 0
    // is not shown before the trip.
    EXPECT_EQ(word(read(), 2), 1u);
    hrxsim_advance_us(1);
    block = read();
    EXPECT_EQ(half(block, 0), 2);  // tripped, no longer enabled
    EXPECT_EQ(word(block, 2), 0u);
    EXPECT_EQ(word(block, 10), 1u);
    HRXSIM_WATCHDOG_STATE s{};
    ASSERT_EQ(hrxsim_get_watchdog("WDT0", &s), HRXSIM_OK);
    EXPECT_EQ(s.tripped, 1);
    EXPECT_EQ(s.trips, 1u);
    // Cleared and armed again with the operations.
    Result clear = operate(3, 0);
    ASSERT_TRUE(clear.ok);
    EXPECT_EQ(clear.reply[0], 0);
    // The operation counts in tenths of a second, so 20 reads back as 2000 ms.
    ASSERT_TRUE(operate(4, 20).ok);  // 2 s
    Result arm = operate(1, 0);
    EXPECT_EQ(arm.reply[0], 1);
    EXPECT_EQ(word(read(), 6), 2000u);
    ASSERT_TRUE(operate(0, 0).ok);
    // Five seconds is well past the 2 s timeout, so a watchdog still armed would have tripped.
    hrxsim_advance_us(5'000'000);
    EXPECT_EQ(half(read(), 0), 0);
}

TEST_F(WatchdogTest, RefusesWhatItDoesNotKnow) {
    EXPECT_EQ(operate(5, 0).error, 87u);
    EXPECT_EQ(operate(4, 0).error, 87u);
    EXPECT_EQ(set(0, 1, 0), static_cast<uint32_t>(HRXERR_VALUE_OUT_OF_RANGE));
    EXPECT_EQ(set(3'600'001, 1, 0), static_cast<uint32_t>(HRXERR_VALUE_OUT_OF_RANGE));
    // A warning as long as the timeout is refused; it has to be shorter.
    EXPECT_EQ(set(100, 1, 100), static_cast<uint32_t>(HRXERR_VALUE_OUT_OF_RANGE));
    EXPECT_EQ(set(100, 4, 0), static_cast<uint32_t>(HRXERR_INVALID_MODE_VALUE));
    // None of the refused settings armed the watchdog.
    EXPECT_EQ(half(read(), 0), 0);
    EXPECT_EQ(request(wd_, IOCTL_HRX_READ_WDT, {}, 13).error, 122u);
    EXPECT_EQ(request(wd_, IOCTL_HRX_SET_WDT, Bytes(19, 0), 4).error, 87u);
    EXPECT_EQ(request(wd_, IOCTL_HRX_READ_PORT, {}, 1).error, 1u);
}

}  // namespace
}  // namespace hrx::simtest
