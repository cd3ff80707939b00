// The pacer clock: counters 0 and 1 of the board, held in the records embedded in its
// HRXBOARDID, loaded for a period in milliseconds, with the pacer interrupt on the base device.
#include <cstdint>
#include <initializer_list>

#include "base/device.h"
#include "base/request.h"
#include "contract/little_endian.h"
#include "contract/pacer_clock.h"
#include "counters/counter_command.h"
#include "counters/pacer_state.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

// The interrupt is always disabled with source word 5, whatever source enabled it.
constexpr uint32_t kDisableSourceWord = 5;

// The interrupt source word that enables the pacer interrupt, by board type; 0 when the board
// has no pacer clock.
uint32_t PacerSourceWord(int32_t boardType) {
    switch (boardType) {
        case HRX_BOARDTYPE_PIO:
            return 5;
        case HRX_BOARDTYPE_DIO:
        case HRX_BOARDTYPE_ADC:
        case HRX_BOARDTYPE_RLY:
            return 3;
        default:
            return 0;
    }
}

// One synchronous interrupt request on the base device. The reply area holds 0 when it is
// issued, so a driver that writes less than a word cannot hand back stale bytes.
bool sendInterruptRequest(HANDLE board, DWORD code, uint32_t sourceWord, uint32_t& replyWord) {
    uint8_t request[4];
    uint8_t reply[4] = {};
    hrx::contract::writeLe32(request, sourceWord);
    if (!hrx::sendSynchronous(board, code, request, sizeof request, reply, sizeof reply)) {
        return false;
    }
    replyWord = hrx::contract::readLe32(reply);
    return true;
}

// Loads the counters for `period` (below kPacerPeriodLimit): one stage on counter 1 for short
// periods, else counter 1 chained into counter 0, each dividing by the same count. 0, or the
// failing command's code.
int32_t loadPacerCounters(HRXBOARDID& board, uint32_t period) {
    const hrx::contract::PacerLoad load = hrx::contract::pacerLoad(period);
    if (!load.twoStages) {
        return hrx::sendCounterCommandAndWait(board.counter[1],
                                              {hrx::kRateGeneratorControl, load.count, 0});
    }
    // Input selector 4 feeds counter 1's output into counter 0.
    if (const int32_t first = hrx::sendCounterCommandAndWait(
            board.counter[1], {hrx::kRateGeneratorControl, load.count, 4});
        first != HRX_OK) {
        return first;
    }
    return hrx::sendCounterCommandAndWait(board.counter[0],
                                          {hrx::kRateGeneratorControl, load.count, 0});
}

// Parks counters 0 and 1, in that order; 0, or the first failing command's code.
int32_t parkPacerCounters(HRXBOARDID& board) {
    for (int n : {0, 1}) {
        const int32_t parked = hrx::sendCounterCommandAndWait(
            board.counter[n], {hrx::kParkingControl, hrx::kParkingCount, 0});
        if (parked != HRX_OK) return parked;
    }
    return HRX_OK;
}

}  // namespace

extern "C" int32_t HRXAPI HRXInitPacer(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (board->counterPath[0][0] == '\0' || board->counterPath[1][0] == '\0') {
        return HRXERR_NOPACERCLOCK;
    }
    if (board->counter[0].hDevice != nullptr || board->counter[1].hDevice != nullptr) {
        return HRXERR_PACER_CLOCK_HANDLES_INUSE;
    }

    const HANDLE counter0 = hrx::openCounterPath(board->counterPath[0]);
    if (counter0 == INVALID_HANDLE_VALUE) return HRXERR_PACERCLOCKINUSE;
    board->counter[0].hDevice = counter0;
    const HANDLE counter1 = hrx::openCounterPath(board->counterPath[1]);
    if (counter1 == INVALID_HANDLE_VALUE) {
        hrx::closeCounterDevice(board->counter[0]);
        return HRXERR_PACERCLOCKINUSE;
    }
    board->counter[1].hDevice = counter1;

    // The embedded records' events are made on the first use of the board record and reused
    // from then on. A failure here leaves the clock open; HRXStopPacer closes it.
    if (const int32_t prepared = hrx::prepareEvent(board->counter[0].overlapped);
        prepared != HRX_OK) {
        return prepared;
    }
    return hrx::prepareEvent(board->counter[1].overlapped);
}

extern "C" int32_t HRXAPI HRXStartPacer(HRXBOARDID* board, uint32_t period) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    const uint32_t sourceWord = PacerSourceWord(board->boardType);
    if (sourceWord == 0) return HRXERR_NOPACERCLOCK;
    if (!hrx::pacerInitialised(*board)) return HRXERR_PACER_NOT_INITIALISED;
    if (period >= hrx::contract::kPacerPeriodLimit) return HRXERR_INVALID_PACERCLOCK;

    if (const int32_t loaded = loadPacerCounters(*board, period); loaded != HRX_OK) {
        hrx::closePacerCounters(*board);
        return loaded;
    }
    uint32_t replyWord = 0;
    if (!sendInterruptRequest(board->hBoard, IOCTL_HRX_ENABLE_INTERRUPT, sourceWord, replyWord)) {
        return HRXERR_ENABLEINTERUPT_FAILED;
    }
    return static_cast<int32_t>(replyWord);
}

extern "C" int32_t HRXAPI HRXStopPacer(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (!hrx::pacerInitialised(*board)) return HRXERR_PACER_NOT_INITIALISED;

    // From here on every exit gives both counters up, so the clock can be initialised again.
    int32_t result = HRX_OK;
    uint32_t replyWord = 0;
    if (!sendInterruptRequest(board->hBoard, IOCTL_HRX_DISABLE_INTERRUPT, kDisableSourceWord,
                              replyWord)) {
        result = HRXERR_DISABLEINTERUPT_FAILED;
    } else if (replyWord != 0) {
        result = static_cast<int32_t>(replyWord);
    } else {
        result = parkPacerCounters(*board);
    }
    hrx::closePacerCounters(*board);
    return result;
}
