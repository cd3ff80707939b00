// The watchdog of a WDT board. Its state is evaluated at the simulator's time whenever it is
// looked at, so a trip happens exactly when the time allowed runs out, in real and virtual
// time alike.
#pragma once

#include <cstdint>

namespace hrx::sim {

// Operations of the watchdog request.
enum WatchdogOperation : uint8_t {
    kWatchdogDisable = 0,
    kWatchdogEnable = 1,
    kWatchdogRefresh = 2,
    kWatchdogClearTrip = 3,
    kWatchdogSetTimeout = 4,  // the value byte in units of 100 ms, 1 to 255
};

// Status bits of the read block and of the operation's reply byte.
constexpr uint16_t kWatchdogEnabledBit = 1;
constexpr uint16_t kWatchdogTrippedBit = 2;
constexpr uint16_t kWatchdogWarningBit = 4;

constexpr uint32_t kWatchdogMaxTimeoutMs = 3'600'000;
constexpr uint32_t kWatchdogPowerUpTimeoutMs = 1000;

class Watchdog {
public:
    // Brings the state up to `now`: an enabled watchdog whose time ran out has tripped then.
    void update(uint64_t now);

    bool enabled() const { return enabled_; }
    bool tripped() const { return tripped_; }
    uint32_t timeoutMs() const { return timeoutMs_; }
    uint32_t warningMs() const { return warningMs_; }
    uint32_t trips() const { return trips_; }
    uint32_t timeLeftMs(uint64_t now) const;
    uint16_t statusBits(uint64_t now) const;

    // Carries out an operation; false when the operation or its value is not accepted.
    bool operate(uint8_t operation, uint8_t value, uint64_t now);
    // Applies a 20-byte set block; returns the reply's status word.
    uint32_t set(const uint8_t block[20], uint64_t now);
    // Fills the 14-byte read block.
    void read(uint8_t block[14], uint64_t now) const;

private:
    void arm(uint64_t now);

    bool enabled_ = false;
    bool tripped_ = false;
    uint32_t timeoutMs_ = kWatchdogPowerUpTimeoutMs;
    uint32_t warningMs_ = 0;
    uint32_t trips_ = 0;
    uint64_t deadline_ = 0;  // simulator time of the trip while enabled
};

}  // namespace hrx::sim
