// The millisecond clock, with its base taken from the system time when the library is loaded.
#include "base/clock.h"

#include "platform/os_calls.h"

namespace hrx {
namespace {

uint64_t systemTime() {
    FILETIME now;
    os::getSystemTimeAsFileTime(&now);
    return (static_cast<uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// The one piece of state the library keeps outside the caller's records.
const uint64_t kLoadTime = systemTime();

}  // namespace

int32_t millisecondClock() {
    // Differences wrap modulo 2^64, so a system clock set back before the load time still gives
    // a well-defined (negative) count; the truncation to 32 bits is the clock's own.
    const uint64_t elapsed = systemTime() - kLoadTime;
    const int64_t milliseconds = static_cast<int64_t>(elapsed) / 10000;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(milliseconds)));
}

}  // namespace hrx
