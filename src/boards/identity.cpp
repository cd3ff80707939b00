// Board identity: HRXGetBoardId and HRXReleaseBoardId.
#include <cstring>

#include "base/device_path.h"
#include "base/request.h"
#include "base/supported_os.h"
#include "contract/device_names.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "platform/os_calls.h"

using namespace hrx;

extern "C" int32_t HRXAPI HRXGetBoardId(HRXBOARDID* board, uint32_t boardKind, uint8_t boardNo) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    // Every failure below leaves the record showing no identified board.
    board->hBoard = nullptr;
    board->serialNo = 0xFFFFFFFFu;
    board->path[0] = '\0';
    if (!isSupportedOs()) return HRXERR_UNSUPPORTED_OS;

    DevicePath path = templatePath();
    const contract::BoardKindName* kind = contract::findBoardKind(boardKind);
    if (kind == nullptr) return HRXERR_UNRECOGNISED_BOARD;
    writeBoardKind(path, kind->code);
    path.text[kBoardNumberAt] = static_cast<char>(static_cast<uint8_t>('0' + boardNo));

    HANDLE base = os::createFile(path.text, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                 0, nullptr);
    if (base == INVALID_HANDLE_VALUE) return HRXERR_UNRECOGNISED_BOARD;

    uint8_t reply[8] = {};
    if (!sendSynchronous(base, IOCTL_HRX_GET_SERIALNO, nullptr, 0, reply, sizeof reply)) {
        os::closeHandle(base);
        return HRXERR_GETSERIALNO_FAILED;
    }

    board->serialNo = hrx::contract::readLe32(reply);
    board->hBoard = base;
    board->boardInfo = hrx::contract::readLe32(reply + 4);
    copyPath(board->path, path.text);
    board->boardType = kind->boardType;
    for (int n = 0; n < 3; ++n) {
        copyPath(board->counterPath[n], path.text);
        board->counter[n].hDevice = nullptr;
    }
    // A watchdog board has no counters: its counter paths stay the base device's.
    if (boardKind != HRX_BOARD_WDT) {
        const contract::DeviceKindName& counter = contract::kDeviceKinds[HRX_DEVICE_COUNTER];
        for (uint32_t n = 0; n < 3; ++n) {
            board->counterPath[n][kDeviceKindAt] = counter.code[0];
            board->counterPath[n][kDeviceKindAt + 1] = counter.code[1];
            board->counterPath[n][kChannelAt] = contract::portCharacter(counter, n);
        }
    }
    return HRX_OK;
}

extern "C" int32_t HRXAPI HRXReleaseBoardId(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (!os::closeHandle(board->hBoard)) return HRXERR_FAILED_RELEASEBOARDID;
    board->hBoard = nullptr;
    return HRX_OK;
}
