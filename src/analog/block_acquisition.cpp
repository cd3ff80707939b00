// Block acquisition: a block of samples from the analog input group into a caller's buffer,
// paced by the acquired counter (counter 2) as sample clock when a period is given.
#include <cstdint>

#include "analog/control_byte.h"
#include "base/request.h"
#include "contract/little_endian.h"
#include "contract/sample_periods.h"
#include "counters/counter_command.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

constexpr int kSampleClock = 2;  // counter[2], the acquired counter

constexpr uint8_t kEightChannelFlag = 0x01;
constexpr uint8_t kAutoSelectFlag = 0x80;
constexpr uint8_t kSampleClockLoaded = 0x80;  // byte 3 of the request

constexpr uint8_t kModePaced = 0;
constexpr uint8_t kModePacedAutoSelect = 1;
constexpr uint8_t kModeUnpaced = 2;

constexpr DWORD kReplyBytes = 4;

// The event is reset before the channel check, not by the request.
constexpr hrx::RequestRules kBlockRules = hrx::requestRules(
    IOCTL_HRX_READ_BLOCK_AIN, HRXERR_READBLOCK_FAILED, hrx::kWaits | hrx::kStoresWaitError);

// Range codes above 3 have only the general bound, and fail the range check later.
int32_t checkPeriod(uint16_t period, uint8_t range) {
    using hrx::contract::kLongestPeriod;
    using hrx::contract::kShortestPeriod;
    using hrx::contract::kShortestPeriodByRange;
    if (period == 0) return HRX_OK;
    if (period < kShortestPeriod || period > kLongestPeriod) return HRXERR_INVALID_SAMPLE_FREQ;
    if (range < 4 && period < kShortestPeriodByRange[range]) return HRXERR_INVALID_SAMPLE_FREQ;
    return HRX_OK;
}

// Loads counter 2 as a rate generator dividing by period x 4 (16384 gives 0, which the 8254
// counts as 65536), and waits for the command.
int32_t loadSampleClock(HRXDEVICE& counter, uint16_t period) {
    const auto count = static_cast<uint16_t>(period * 4u);
    return hrx::sendCounterCommandAndWait(counter, {hrx::kRateGeneratorControl, count, 0});
}

}  // namespace

extern "C" int32_t HRXAPI HRXReadBlockAin(HRXBOARDID* board, HRXDEVICE* aiDevice, uint8_t channel,
                                          uint8_t range, uint8_t flags, HRXBUFFER* buffer,
                                          uint32_t sampleCount, uint16_t period) {
    if (board == nullptr || aiDevice == nullptr) return HRXERR_NULL_POINTER;
    HRXDEVICE& sampleClock = board->counter[kSampleClock];
    if (sampleClock.hDevice == nullptr) return HRXERR_PACER_NOT_INITIALISED;
    if (buffer == nullptr) return HRXERR_NULL_POINTER;
    // Two bytes per sample, formed in 64 bits so that no sample count wraps round.
    if (buffer->size < 2 * static_cast<uint64_t>(sampleCount)) return HRXERR_BUFFER_TOO_SMALL;
    buffer->count = 0;

    const bool autoSelect = (flags & kAutoSelectFlag) != 0;
    if (autoSelect && period == 0) return HRXERR_AUTOSEL_NOT_SUPPORTED;
    int32_t status = checkPeriod(period, range);
    if (status != HRX_OK) return status;
    if ((status = hrx::resetDeviceEvent(*aiDevice)) != HRX_OK) return status;

    uint8_t control = 0;
    status = hrx::channelControlByte(channel, (flags & kEightChannelFlag) != 0, control);
    if (status != HRX_OK) return status;
    if (range > 3) return HRXERR_INVALID_GAIN_VALUE;
    control = hrx::addRange(control, range);

    uint8_t mode = autoSelect ? kModePacedAutoSelect : kModePaced;
    uint8_t clockFlag = 0;
    if (period == 0) {
        mode = kModeUnpaced;
    } else {
        // Every test has passed: only now is counter 2 touched. Nothing is undone on failure.
        if ((status = loadSampleClock(sampleClock, period)) != HRX_OK) return status;
        clockFlag = kSampleClockLoaded;
    }

    uint8_t request[20] = {};
    request[HRX_BLOCK_AIN_MODE_AT] = mode;
    request[HRX_BLOCK_AIN_CONTROL_AT] = control;
    request[HRX_BLOCK_AIN_CLOCK_FLAG_AT] = clockFlag;
    hrx::contract::writeLe32(request + HRX_BLOCK_AIN_RANGE_AT, range);
    hrx::contract::writeRequestAddress(request, HRX_BLOCK_AIN_BUFFER_AT,
                                       HRX_BLOCK_AIN_BUFFER_HIGH_AT,
                                       reinterpret_cast<uintptr_t>(buffer));
    hrx::contract::writeLe32(request + HRX_BLOCK_AIN_SAMPLES_AT, sampleCount);
    static_assert(sizeof request >= HRX_BLOCK_AIN_REQUEST_SIZE, "request area too small");

    // The reply lands in the record's reply area: after a failed wait the request may still
    // complete.
    uint8_t* reply = hrx::replyAreaOf(*aiDevice);
    if (reply == nullptr) return kBlockRules.failureCode;
    const hrx::RequestOutcome outcome = hrx::sendOverlapped(
        *aiDevice, kBlockRules, request, HRX_BLOCK_AIN_REQUEST_SIZE, reply, kReplyBytes);
    if (!outcome.completed) return outcome.status;
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}
