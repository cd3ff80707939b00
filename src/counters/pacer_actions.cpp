// Pacer actions: pacer functions and pacer-driven block I/O registered with the board driver
// while the pacer clock (counters 0 and 1) is initialised.
#include <cstdint>

#include "counters/pacer_state.h"
#include "frame/buffer_address.h"
#include "frame/os.h"
#include "frame/request.h"
#include "hrxdll32.h"
#include "hrxioctl.h"

namespace {

// Offsets of the block I/O request; the high halves of the two addresses follow the
// documented 24 bytes on builds with 64-bit pointers.
constexpr std::size_t kActionCodeAt = 0;
constexpr std::size_t kActionParamAt = 4;
constexpr std::size_t kBoardInfoAt = 8;
constexpr std::size_t kFirstBufferAt = 12;
constexpr std::size_t kSecondBufferAt = 16;
constexpr std::size_t kByteCountAt = 20;
constexpr std::size_t kFirstBufferHighAt = 24;
constexpr std::size_t kSecondBufferHighAt = 28;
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
    hrx::writeWord(area, function);
    hrx::writeWord(area + 4, *value);
    if (!hrx::sendSynchronous(board->hBoard, IOCTL_HRX_ADD_PACER_FUNCTION, area, sizeof area, area,
                              sizeof area)) {
        return HRXERR_ADDPACER_FAILED;
    }
    const uint32_t reply = hrx::readWord(area);
    if (reply != 0) return static_cast<int32_t>(reply);
    *value = hrx::readWord(area + 4);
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
    hrx::writeWord(request + kActionCodeAt, actionCode);
    hrx::writeWord(request + kActionParamAt, actionParam);
    hrx::writeWord(request + kBoardInfoAt, board->boardInfo);
    hrx::writeBufferAddress(request, kFirstBufferAt, kFirstBufferHighAt, first);
    hrx::writeBufferAddress(request, kSecondBufferAt, kSecondBufferHighAt, second);
    hrx::writeWord(request + kByteCountAt, byteCount);
    static_assert(sizeof request >= HRX_PACER_BLOCKIO_REQUEST_SIZE, "request area too small");

    // The driver may answer after this call has returned, so the reply lands in the record's
    // reply area. Its first word starts as the request's first word, as when one area carried
    // both.
    uint8_t* reply = hrx::replyAreaOf(*device);
    if (reply == nullptr) return kBlockIoRules.failureCode;
    hrx::writeWord(reply, actionCode);
    const hrx::RequestOutcome outcome = hrx::sendOverlapped(
        *device, kBlockIoRules, request, HRX_PACER_BLOCKIO_REQUEST_SIZE, reply, kReplyBytes);
    if (!outcome.completed) return outcome.status;
    return static_cast<int32_t>(hrx::readWord(reply));
}
