// The spacing of watchdog sets and reads on one record, on the library's millisecond clock.
//
// The clock is a 32-bit count that wraps (it turns negative 2^31 ms, about 24.8 days, after the
// library is loaded, and comes round again after 2^32 ms, about 49.7 days), so times are
// compared by their distance modulo 2^32, never by their size. An access is refused exactly
// while the clock lies within the 2000 ms that follow the last accepted one, that is while the
// last one's next-access time is 1 to 2000 ms ahead of the clock. Consequences:
// - the test holds across the clock's sign change and its return to 0;
// - a record left untouched for any length of time is accepted again, also after more than
//   24.8 days, except that it is refused for at most 2000 ms if it comes back within 2000 ms of
//   a whole multiple of 2^32 ms (49.7 days), which no 32-bit count can tell apart;
// - a system clock set back is not taken for time still to wait: the wait ends at most
//   2000 ms of clock time after the last accepted access, never days later.
#pragma once

#include <cstdint>

namespace hrx {

constexpr uint32_t kWatchdogAccessSpacing = 2000;  // ms between accepted sets and reads

// True when an access at clock `now` comes too soon for a record whose next access is `next`.
constexpr bool accessTooSoon(int32_t next, int32_t now) {
    const uint32_t ahead = static_cast<uint32_t>(next) - static_cast<uint32_t>(now);
    return ahead != 0 && ahead <= kWatchdogAccessSpacing;
}

// The next-access time of a record whose access was accepted at clock `now`, wrapping as the
// clock does.
constexpr int32_t nextAccessAfter(int32_t now) {
    return static_cast<int32_t>(static_cast<uint32_t>(now) + kWatchdogAccessSpacing);
}

}  // namespace hrx
