// The conversion control byte shared by single conversions and block acquisition: channel in
// bits 7 to 4, range code in bits 3 and 2, bit 0 set in 8-channel mode.
#pragma once

#include <cstdint>

#include "hrxdll32.h"

namespace hrx {

// Builds the byte into `control` after the channel check of the input mode (eightChannel:
// channels 0 to 7, else 0 to 15): 0, or HRXERR_INVALID_CHANNEL_NUMBER (113). The range code
// is added by the caller once its own range check has passed (addRange).
inline int32_t channelControlByte(uint8_t channel, bool eightChannel, uint8_t& control) {
    if (channel > (eightChannel ? 7 : 15)) return HRXERR_INVALID_CHANNEL_NUMBER;
    control = static_cast<uint8_t>(channel * 16 + (eightChannel ? 1 : 0));
    return HRX_OK;
}

inline uint8_t addRange(uint8_t control, uint8_t range) {
    return static_cast<uint8_t>(control + range * 4);
}

}  // namespace hrx
