// The watchdog: arming, refreshing, tripping and its two blocks.
#include "watchdog.h"

#include "hrxdll32.h"
#include "wire_format.h"

namespace hrx::sim {

namespace {
constexpr uint64_t kNsPerMs = 1'000'000;
}

void Watchdog::update(uint64_t now) {
    if (enabled_ && now >= deadline_) {
        enabled_ = false;
        tripped_ = true;
        ++trips_;
    }
}

uint32_t Watchdog::timeLeftMs(uint64_t now) const {
    if (!enabled_ || now >= deadline_) return 0;
    // Rounded up, so that a watchdog that has not tripped never shows 0 left.
    return static_cast<uint32_t>((deadline_ - now + kNsPerMs - 1) / kNsPerMs);
}

uint16_t Watchdog::statusBits(uint64_t now) const {
    uint16_t bits = 0;
    if (enabled_) bits |= kWatchdogEnabledBit;
    if (tripped_) bits |= kWatchdogTrippedBit;
    if (enabled_ && warningMs_ != 0 && timeLeftMs(now) <= warningMs_) bits |= kWatchdogWarningBit;
    return bits;
}

void Watchdog::arm(uint64_t now) {
    enabled_ = true;
    deadline_ = now + timeoutMs_ * kNsPerMs;
}

bool Watchdog::operate(uint8_t operation, uint8_t value, uint64_t now) {
    update(now);
    switch (operation) {
        case kWatchdogDisable:
            enabled_ = false;
            return true;
        case kWatchdogEnable:
            arm(now);
            return true;
        case kWatchdogRefresh:
            if (enabled_) arm(now);
            return true;
        case kWatchdogClearTrip:
            tripped_ = false;
            return true;
        case kWatchdogSetTimeout:
            if (value == 0) return false;
            timeoutMs_ = value * 100u;
            if (warningMs_ >= timeoutMs_) warningMs_ = 0;
            if (enabled_) arm(now);
            return true;
        default:
            return false;
    }
}

// Set block: offset 0 timeout in ms (1 to 3600000); 4 flags (bit 0 enable and start the time
// anew, clear to disable; bit 1 clear a trip; the other bits 0); 8 warning threshold in ms
// (0 none, else below the timeout); 12 and 16 reserved, 0.
uint32_t Watchdog::set(const uint8_t block[20], uint64_t now) {
    update(now);
    const uint32_t timeout = readLe32(block);
    const uint32_t flags = readLe32(block + 4);
    const uint32_t warning = readLe32(block + 8);
    if (timeout == 0 || timeout > kWatchdogMaxTimeoutMs) return HRXERR_VALUE_OUT_OF_RANGE;
    if (warning != 0 && warning >= timeout) return HRXERR_VALUE_OUT_OF_RANGE;
    if ((flags & ~3u) != 0 || readLe32(block + 12) != 0 || readLe32(block + 16) != 0)
        return HRXERR_INVALID_MODE_VALUE;
    timeoutMs_ = timeout;
    warningMs_ = warning;
    if (flags & 2) tripped_ = false;
    if (flags & 1)
        arm(now);
    else
        enabled_ = false;
    return HRX_OK;
}

// Read block: offset 0 status bits (16 bits); 2 time left in ms; 6 timeout in ms; 10 trips.
void Watchdog::read(uint8_t block[14], uint64_t now) const {
    writeLe16(block, statusBits(now));
    writeLe32(block + 2, timeLeftMs(now));
    writeLe32(block + 6, timeoutMs_);
    writeLe32(block + 10, trips_);
}

}  // namespace hrx::sim
