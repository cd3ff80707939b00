// The watchdog from the API: set, read, refreshed, tripped, in virtual time (the library's
// 2000 ms spacing follows it).
#include <cstring>

#include "e2e.h"

namespace e2e {
namespace {

// Drives the watchdog through the library's public calls on a simulated board and compares what
// they report with the simulator's own state. The two helpers pack and unpack 32-bit fields low
// byte first, so the blocks are the same on any host. The one test is a single timeline: each step
// relies on the clock position and watchdog state left by the step before.
class WatchdogE2e : public E2eTest {
protected:
    static void setBlock(uint8_t* block, uint32_t timeoutMs, uint32_t flags) {
        std::memset(block, 0, 20);
        for (int i = 0; i < 4; ++i) {
            block[i] = static_cast<uint8_t>(timeoutMs >> (8 * i));
            block[4 + i] = static_cast<uint8_t>(flags >> (8 * i));
        }
    }
    static uint32_t field32(const uint8_t* block, int offset) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = v << 8 | block[offset + i];
        return v;
    }
};

TEST_F(WatchdogE2e, SetReadRefreshAndTrip) {
    ASSERT_EQ(hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL), HRXSIM_OK);
    Board wdt(HRX_BOARD_WDT, 0);
    ASSERT_EQ(wdt.status, HRX_OK);
    Device wd(wdt, HRX_DEVICE_WATCHDOG, 0, 0);
    ASSERT_EQ(wd.status, HRX_OK);

    uint8_t set[20];
    setBlock(set, 3000, 1);  // 3 s, enabled
    ASSERT_EQ(HRXSetWdt(&wd.d, set), HRX_OK);
    uint8_t read[14];
    EXPECT_EQ(HRXReadWdt(&wd.d, read), HRXERR_WDTACCESS_TOOSOON);
    hrxsim_advance_us(2'000'000);
    ASSERT_EQ(HRXReadWdt(&wd.d, read), HRX_OK);
    EXPECT_EQ(read[0], 1);  // enabled, not tripped
    // 3000 ms were set and 2000 ms have passed, so 1000 ms remain.
    EXPECT_EQ(field32(read, 2), 1000u);
    EXPECT_EQ(field32(read, 6), 3000u);

    const uint8_t none = 0;
    ASSERT_EQ(HRXWatchdog(&wd.d, 2, &none), HRX_OK);  // refresh
    // The refresh restarted the full 3000 ms, so this stops 1 ms short of the trip.
    hrxsim_advance_us(2'999'000);
    HRXSIM_WATCHDOG_STATE s{};
    hrxsim_get_watchdog("WDT0", &s);
    EXPECT_EQ(s.tripped, 0);
    EXPECT_EQ(s.time_left_ms, 1u);
    hrxsim_advance_us(1'000);
    ASSERT_EQ(HRXReadWdt(&wd.d, read), HRX_OK);
    EXPECT_EQ(read[0], 2);  // tripped
    EXPECT_EQ(field32(read, 10), 1u);

    ASSERT_EQ(HRXWatchdog(&wd.d, 3, &none), HRX_OK);  // clear the trip
    hrxsim_get_watchdog("WDT0", &s);
    EXPECT_EQ(s.tripped, 0);
    EXPECT_EQ(s.enabled, 0);
    EXPECT_EQ(HRXWatchdog(&wd.d, 5, &none), HRXERR_INVALID_WDT_OPERATION);
    setBlock(set, 0, 1);
    // Moves past the access spacing, so the refusal below comes from the zero timeout.
    hrxsim_advance_us(2'000'000);
    EXPECT_EQ(HRXSetWdt(&wd.d, set), HRXERR_VALUE_OUT_OF_RANGE);
}

}  // namespace
}  // namespace e2e
