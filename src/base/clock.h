// The library's millisecond clock: signed 32-bit milliseconds since the library was loaded,
// from the system time.
#pragma once

#include <cstdint>

namespace hrx {

int32_t millisecondClock();

}  // namespace hrx
