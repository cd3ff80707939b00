// Configuration requests: five-word synchronous requests on a board's base device that set
// port modes and directions, analog output options and the relay board's configuration.
#include <cstdint>

#include "base/request.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

struct ConfigurationRequest {
    DWORD code;
    int32_t failureCode;
    uint32_t words[4];  // request words 1 to 4; word 0 is the unit
};

// Sends one configuration request on hBoard. A request that fails at the OS level leaves the
// base device in an unknown state, so it is closed and every later request through hBoard
// fails until HRXGetBoardId opens it again.
int32_t sendConfiguration(HRXBOARDID& board, uint16_t unit, const ConfigurationRequest& request) {
    uint8_t bytes[20];
    hrx::contract::writeLe32(bytes, unit);
    for (int i = 0; i < 4; ++i) hrx::contract::writeLe32(bytes + 4 * (i + 1), request.words[i]);
    // A driver that leaves the reply empty has reported success.
    uint8_t reply[4] = {0, 0, 0, 0};
    if (!hrx::sendSynchronous(board.hBoard, request.code, bytes, sizeof bytes, reply,
                              sizeof reply)) {
        hrx::os::closeHandle(board.hBoard);
        board.hBoard = nullptr;
        return request.failureCode;
    }
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}

bool isOneOf013(int32_t direction) {
    return direction == 0 || direction == 1 || direction == 3;
}

// Each analog output option word names exactly one of bits 0 and 1. Every word is tested for
// both bits before any is tested for neither.
int32_t checkOutputOptions(const uint16_t (&options)[4]) {
    for (uint16_t word : options) {
        if ((word & 3) == 3) return HRXERR_ILLEGAL_COMBINATION;
    }
    for (uint16_t word : options) {
        if ((word & 3) == 0) return HRXERR_MISSING_OPTION;
    }
    return HRX_OK;
}

constexpr int32_t kInitPciRelayFailed = 130;  // the relay request's failure code has no name

}  // namespace

extern "C" int32_t HRXAPI HRXInit8255Modes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                           int32_t directionA, int32_t directionB,
                                           int32_t directionC) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (mode != 0) return HRXERR_UNSUPPORTED_8255_MODE;
    if (!isOneOf013(directionA)) return HRXERR_UNSUPPORTED_A_DIRECTION;
    if (!isOneOf013(directionB)) return HRXERR_UNSUPPORTED_B_DIRECTION;
    if (directionC < 3 || directionC > 7) return HRXERR_UNSUPPORTED_C_DIRECTION;
    return sendConfiguration(
        *board, unit,
        {IOCTL_HRX_INIT_8255_MODES,
         HRXERR_INIT8255MODES_FAILED,
         {static_cast<uint32_t>(mode), static_cast<uint32_t>(directionA),
          static_cast<uint32_t>(directionB), static_cast<uint32_t>(directionC)}});
}

extern "C" int32_t HRXAPI HRXInitIsoDigModes(HRXBOARDID* board, uint16_t unit, int32_t mode,
                                             int32_t directionA, int32_t directionB,
                                             int32_t directionC) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (mode != 0) return HRXERR_UNSUPPORTED_ISODIG_MODE;
    if (directionA < 0 || directionA > 3) return HRXERR_UNSUPPORTED_A_DIRECTION;
    if (directionB < 0 || directionB > 3) return HRXERR_UNSUPPORTED_B_DIRECTION;
    if (directionC < 0 || directionC > 3) return HRXERR_UNSUPPORTED_C_DIRECTION;
    return sendConfiguration(
        *board, unit,
        {IOCTL_HRX_INIT_ISODIG_MODES,
         HRXERR_INIT_ISODIG_MODES_FAILED,
         {static_cast<uint32_t>(mode), static_cast<uint32_t>(directionA),
          static_cast<uint32_t>(directionB), static_cast<uint32_t>(directionC)}});
}

extern "C" int32_t HRXAPI HRXInitPCIDio(HRXBOARDID* board, uint16_t unit) {
    return HRXInitIsoDigModes(board, unit, 0, 3, 3, 2);
}

extern "C" int32_t HRXAPI HRXInitAOutModes(HRXBOARDID* board, uint16_t unit, uint16_t options1,
                                           uint16_t options2, uint16_t options3,
                                           uint16_t options4) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    const uint16_t options[4] = {options1, options2, options3, options4};
    if (const int32_t status = checkOutputOptions(options); status != HRX_OK) return status;
    return sendConfiguration(*board, unit,
                             {IOCTL_HRX_INIT_AOUT_MODES,
                              HRXERR_INITAOUTMODES_FAILED,
                              {options1, options2, options3, options4}});
}

extern "C" int32_t HRXAPI HRXInitPCIRelay(HRXBOARDID* board, uint16_t unit) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    return sendConfiguration(*board, unit,
                             {IOCTL_HRX_INIT_PCI_RELAY, kInitPciRelayFailed, {0, 1, 3, 0}});
}
