// Single conversions and auto-calibration on the analog input group. Both wait for their own
// completion; the replies land in the record's reply area, which outlives a failed wait.
#include <cstdint>

#include "analog/control_byte.h"
#include "base/request.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

// The event is reset before the argument tests, not by the request.
constexpr hrx::RequestRules kConversionRules =
    hrx::requestRules(IOCTL_HRX_READ_PORT, HRXERR_READPORT_FAILED,
                      hrx::kMapsNotMapped | hrx::kWaits | hrx::kStoresWaitError);

// The calibration request issues no ResetEvent of its own: the OS clears the OVERLAPPED event
// when a request starts, so the wait cannot see an earlier request's completion.
// 1360 is a failed calibration like any other error: not mapped.
constexpr hrx::RequestRules kCalibrationRules = hrx::requestRules(
    IOCTL_HRX_AUTOCAL_AIN, HRXERR_AUTOCAL_FAILED, hrx::kWaits | hrx::kStoresWaitError);

constexpr uint32_t kConversionReplySize = 4;  // status (16 bits), sample (16 bits)
constexpr uint32_t kCalibrationReplySize = 12;

// The input modes of a single conversion, by `mode`: 16 channels or 8.
enum : uint8_t { kSixteenChannelMode = 0, kEightChannelMode = 1 };

}  // namespace

extern "C" int32_t HRXAPI HRXReadPortAin(HRXDEVICE* device, uint8_t channel, uint8_t range,
                                         uint8_t mode, int16_t* sample) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    if (const int32_t reset = hrx::resetDeviceEvent(*device); reset != HRX_OK) return reset;

    if (mode != kSixteenChannelMode && mode != kEightChannelMode) return HRXERR_INVALID_MODE_VALUE;
    uint8_t control = 0;
    if (const int32_t checked =
            hrx::channelControlByte(channel, mode == kEightChannelMode, control);
        checked != HRX_OK) {
        return checked;
    }
    if (range > 3) return HRXERR_INVALID_GAIN_VALUE;
    if (sample == nullptr) return HRXERR_NULL_POINTER;

    const uint8_t request[3] = {hrx::addRange(control, range), 0, range};
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return kConversionRules.failureCode;
    const hrx::RequestOutcome outcome = hrx::sendOverlapped(
        *device, kConversionRules, request, sizeof request, reply, kConversionReplySize);
    if (!outcome.completed) return outcome.status;

    // The sample is handed over whatever the driver's status says.
    *sample = static_cast<int16_t>(hrx::contract::readLe16(reply + 2));
    return hrx::contract::readLe16(reply);
}

extern "C" int32_t HRXAPI HRXAutoCalAin(HRXDEVICE* device, uint8_t range, int16_t* calValue1,
                                        uint16_t* calValue2) {
    if (device == nullptr) return HRXERR_NULL_POINTER;
    if (calValue1 == nullptr || calValue2 == nullptr) return HRXERR_NULL_POINTER;

    const uint8_t request = static_cast<uint8_t>(range * 4);  // range code in bits 3 and 2
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return kCalibrationRules.failureCode;
    const hrx::RequestOutcome outcome = hrx::sendOverlapped(
        *device, kCalibrationRules, &request, sizeof request, reply, kCalibrationReplySize);
    if (!outcome.completed) return outcome.status;

    // Both values come back in tenths: the first is signed and truncates toward zero, the
    // second is an unsigned 32-bit value of whose quotient the low 16 bits are kept.
    const auto first = static_cast<int16_t>(hrx::contract::readLe16(reply + 4));
    const uint32_t second = hrx::contract::readLe32(reply + 8);
    *calValue1 = static_cast<int16_t>(first / 10);
    *calValue2 = static_cast<uint16_t>(second / 10u);
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}
