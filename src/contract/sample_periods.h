// The sample periods of a block acquisition, in microseconds, stated once for the core that
// checks them and the tool that shows them: 5 to 16384 in general, and each range code's
// shortest, the input amplifier's settling time at that range.
#pragma once

#include <cstdint>

namespace hrx::contract {

constexpr uint16_t kShortestPeriod = 5;
constexpr uint16_t kLongestPeriod = 16384;
// By range code 0 to 3; range codes above 3 have only the general bound.
constexpr uint16_t kShortestPeriodByRange[4] = {23, 24, 100, 1000};

}  // namespace hrx::contract
