// Board identity: HRXGetBoardId and HRXReleaseBoardId.
#include <cstring>

#include "boards/device_path.h"
#include "boards/supported_os.h"
#include "frame/os.h"
#include "frame/request.h"
#include "hrxdll32.h"

namespace hrx {
namespace {

struct BoardKind {
    uint32_t kind;
    char code[4];
    int32_t boardType;
};

constexpr BoardKind kBoardKinds[] = {
    {17, "PIO", 41}, {18, "DIO", 42}, {19, "ADC", 43}, {20, "WDT", 44}, {21, "RLY", 45},
};
constexpr uint32_t kWatchdogBoard = 20;

const BoardKind* findBoardKind(uint32_t kind) {
    for (const BoardKind& row : kBoardKinds) {
        if (row.kind == kind) return &row;
    }
    return nullptr;
}

}  // namespace
}  // namespace hrx

using namespace hrx;

extern "C" int32_t HRXAPI HRXGetBoardId(HRXBOARDID* board, uint32_t boardKind, uint8_t boardNo) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    // Every failure below leaves the record showing no identified board.
    board->hBoard = nullptr;
    board->serialNo = 0xFFFFFFFFu;
    board->path[0] = '\0';
    if (!isSupportedOs()) return HRXERR_UNSUPPORTED_OS;

    DevicePath path = templatePath();
    const BoardKind* kind = findBoardKind(boardKind);
    if (kind == nullptr) return HRXERR_UNRECOGNISED_BOARD;
    writeBoardKind(path, kind->code);
    path.text[kBoardNumberAt] = static_cast<char>(static_cast<uint8_t>('0' + boardNo));

    HANDLE base =
        CreateFileA(path.text, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (base == INVALID_HANDLE_VALUE) return HRXERR_UNRECOGNISED_BOARD;

    uint8_t reply[8] = {};
    if (!sendSynchronous(base, IOCTL_HRX_GET_SERIALNO, nullptr, 0, reply, sizeof reply)) {
        CloseHandle(base);
        return HRXERR_GETSERIALNO_FAILED;
    }

    board->serialNo = readWord(reply);
    board->hBoard = base;
    board->boardInfo = readWord(reply + 4);
    copyPath(board->path, path.text);
    board->boardType = kind->boardType;
    for (int n = 0; n < 3; ++n) {
        copyPath(board->counterPath[n], path.text);
        board->counter[n].hDevice = nullptr;
    }
    if (boardKind != kWatchdogBoard) {
        for (int n = 0; n < 3; ++n) {
            board->counterPath[n][kDeviceKindAt] = '5';
            board->counterPath[n][kDeviceKindAt + 1] = '4';
        }
        board->counterPath[1][kChannelAt] = '1';
        board->counterPath[2][kChannelAt] = '2';
    }
    return HRX_OK;
}

extern "C" int32_t HRXAPI HRXReleaseBoardId(HRXBOARDID* board) {
    if (board == nullptr) return HRXERR_NULL_POINTER;
    if (!CloseHandle(board->hBoard)) return HRXERR_FAILED_RELEASEBOARDID;
    board->hBoard = nullptr;
    return HRX_OK;
}
