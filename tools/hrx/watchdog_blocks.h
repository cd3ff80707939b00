// The watchdog's two blocks as the watchdog board lays them out. The library passes them
// through unread; the tool decodes them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace hrx::tool {

// The 14-byte read block: status bits (16 bits: 1 enabled, 2 tripped, 4 warning), time left,
// time-out and trips (32 bits each, in ms and counts).
struct WatchdogStatus {
    bool enabled = false;
    bool tripped = false;
    bool warning = false;
    uint32_t timeLeftMs = 0;
    uint32_t timeoutMs = 0;
    uint32_t trips = 0;
};
WatchdogStatus decodeWatchdogStatus(const uint8_t (&block)[14]);
std::string describeWatchdog(const WatchdogStatus& status);

// The 20-byte set block: time-out in ms, flags (1 arm, 2 clear a trip), warning threshold in
// ms, two reserved words.
std::array<uint8_t, 20> watchdogSetBlock(uint32_t timeoutMs, uint32_t warningMs, bool enable,
                                         bool clearTrip);

}  // namespace hrx::tool
