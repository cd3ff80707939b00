// Pacer actions: pacer functions and pacer-driven block I/O registered with the board driver
// while the pacer clock (counters 0 and 1) is initialised.
#include <cstdint>

#include "base/request.h"
#include "contract/little_endian.h"
#include "counters/pacer_state.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

constexpr DWORD kReplyBytes = 4;

constexpr hrx::RequestRules kBlockIoRules = hrx::requestRules(
    IOCTL_HRX_ADD_PACER_BLOCKIO, HRXERR_ADDPACER_FAILED, hrx::kMapsNotMapped | hrx::kResetsEvent);

// A buffer large enough for the transfer gets its count cleared: 0, or 47.
int32_t clearForTransfer(HRXBUFFER& buffer, uint32_t byteCount) {
    if (buffer.size < byteCount) return HRXERR_BUFFER_TOO_SMALL;
    buffer.count = 0;
    return HRX_OK;
}

}  // namespace

extern "C" int32_t HRXAPI HRXAddPacerFunction(HRXBOARDID* board, uint32_t function,
                                              uint32_t* value) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (!hrx::pacerInitialised(*board)) return HRXERR_PACER_NOT_INITIALISED;
    if (value == nullptr) return HRXERR_NULL_POINTER;

    // One area serves as request and reply, as the driver expects.
    uint8_t area[8];
    hrx::contract::writeLe32(area, function);
    hrx::contract::writeLe32(area + 4, *value);
    if (!hrx::sendSynchronous(board->hBoard, IOCTL_HRX_ADD_PACER_FUNCTION, area, sizeof area, area,
                              sizeof area)) {
        return HRXERR_ADDPACER_FAILED;
    }
    const uint32_t reply = hrx::contract::readLe32(area);
    if (reply != 0) return static_cast<int32_t>(reply);
    *value = hrx::contract::readLe32(area + 4);
    return HRX_OK;
}

extern "C" int32_t HRXAPI HRXAddPacerBlockIo(HRXDEVICE* device, HRXBOARDID* board,
                                             uint16_t actionCode, HRXBUFFER* first,
                                             HRXBUFFER* second, uint32_t byteCount,
                                             uint32_t actionParam) {
    if (device == nullptr || board == nullptr) return HRXERR_NULL_POINTER;
    if (!hrx::pacerInitialised(*board)) return HRXERR_PACER_NOT_INITIALISED;
    if (first == nullptr) return HRXERR_NULL_POINTER;
    int32_t status = clearForTransfer(*first, byteCount);
    if (status != HRX_OK) return status;
    if (second != nullptr && (status = clearForTransfer(*second, byteCount)) != HRX_OK) {
        return status;
    }

    uint8_t request[32] = {};
    hrx::contract::writeLe32(request + HRX_PACER_BLOCKIO_ACTION_AT, actionCode);
    hrx::contract::writeLe32(request + HRX_PACER_BLOCKIO_PARAM_AT, actionParam);
    hrx::contract::writeLe32(request + HRX_PACER_BLOCKIO_BOARD_INFO_AT, board->boardInfo);
    hrx::contract::writeRequestAddress(request, HRX_PACER_BLOCKIO_FIRST_AT,
                                       HRX_PACER_BLOCKIO_FIRST_HIGH_AT,
                                       reinterpret_cast<uintptr_t>(first));
    hrx::contract::writeRequestAddress(request, HRX_PACER_BLOCKIO_SECOND_AT,
                                       HRX_PACER_BLOCKIO_SECOND_HIGH_AT,
                                       reinterpret_cast<uintptr_t>(second));
    hrx::contract::writeLe32(request + HRX_PACER_BLOCKIO_BYTES_AT, byteCount);
    static_assert(sizeof request >= HRX_PACER_BLOCKIO_REQUEST_SIZE, "request area too small");

    // The driver may answer after this call has returned, so the reply lands in the record's
    // reply area. Its first word starts as the request's first word, as when one area carried
    // both.
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return kBlockIoRules.failureCode;
    hrx::contract::writeLe32(reply, actionCode);
    const hrx::RequestOutcome outcome = hrx::sendOverlapped(
        *device, kBlockIoRules, request, HRX_PACER_BLOCKIO_REQUEST_SIZE, reply, kReplyBytes);
    if (!outcome.completed) return outcome.status;
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}
