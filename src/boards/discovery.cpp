// Board discovery: questions about the installed boards, put to the driver through a probe
// device (the base device of board 0 of the first kind that opens) without identifying a board.
#include "base/device_path.h"
#include "base/request.h"
#include "base/supported_os.h"
#include "contract/device_names.h"
#include "contract/little_endian.h"
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/os_calls.h"

namespace {

constexpr uint32_t kKeySize = 4;
constexpr uint32_t kFindReplySize = 12;
constexpr uint32_t kEnumerateBufferSize = 16;

// Opens the first probe device that exists, the base device of board 0 of each kind in the
// contract's order, for synchronous requests; 0 when none does.
HANDLE openProbe() {
    for (const hrx::contract::BoardKindName& kind : hrx::contract::kBoardKinds) {
        hrx::DevicePath path = hrx::templatePath();
        hrx::writeBoardKind(path, kind.code);
        const HANDLE probe = hrx::os::createFile(path.text, GENERIC_READ | GENERIC_WRITE, 0,
                                                 nullptr, OPEN_EXISTING, 0, nullptr);
        if (probe != INVALID_HANDLE_VALUE) return probe;
    }
    return nullptr;
}

// One synchronous request on a fresh probe. The probe is closed before the caller sees
// anything, whatever the request gave; the result of the close changes nothing.
enum class ProbeResult { kNoProbe, kFailed, kCompleted };
ProbeResult askProbe(DWORD code, const void* in, DWORD inSize, void* out, DWORD outSize) {
    const HANDLE probe = openProbe();
    if (probe == nullptr) return ProbeResult::kNoProbe;
    const bool completed = hrx::sendSynchronous(probe, code, in, inSize, out, outSize);
    hrx::os::closeHandle(probe);
    return completed ? ProbeResult::kCompleted : ProbeResult::kFailed;
}

}  // namespace

extern "C" int32_t HRXAPI HRXFindBoardNo(uint32_t key, uint32_t* replyA, uint16_t* replyB) {
    if (!hrx::isSupportedOs()) return HRXERR_UNSUPPORTED_OS;
    if (replyA == nullptr || replyB == nullptr) return HRXERR_NULL_POINTER;

    uint8_t request[kKeySize];
    hrx::contract::writeLe32(request, key);
    uint8_t reply[kFindReplySize] = {};
    switch (askProbe(IOCTL_HRX_FIND_BOARD, request, kKeySize, reply, kFindReplySize)) {
        case ProbeResult::kNoProbe:
            return HRX_INVALID_SERIALNO;
        case ProbeResult::kFailed:
            return HRXERR_GETSERIALNO_FAILED;
        case ProbeResult::kCompleted:
            break;
    }
    *replyA = hrx::contract::readLe32(reply + 4);
    *replyB = hrx::contract::readLe16(reply + 8);
    return static_cast<int32_t>(hrx::contract::readLe32(reply));
}

extern "C" int32_t HRXAPI HRXFindSerialNo(uint32_t key, uint32_t* replyA, uint16_t* replyB) {
    const uint32_t exchanged = (key << 16) | (key >> 16);
    return HRXFindBoardNo(exchanged, replyA, replyB);
}

extern "C" int32_t HRXAPI HRXEnumerateBoards(uint16_t index, uint32_t* replyA, uint16_t* replyB,
                                             uint32_t* replyC) {
    if (!hrx::isSupportedOs()) return HRXERR_UNSUPPORTED_OS;
    if (replyA == nullptr || replyB == nullptr || replyC == nullptr) return HRXERR_NULL_POINTER;

    // Request and reply share one buffer: the index in its first four bytes goes out, the
    // reply comes back over it.
    uint8_t buffer[kEnumerateBufferSize] = {};
    hrx::contract::writeLe32(buffer, index);
    if (askProbe(IOCTL_HRX_ENUMERATE_BOARDS, buffer, kKeySize, buffer, kEnumerateBufferSize) !=
        ProbeResult::kCompleted) {
        return HRXERR_PCI_BOARD_NOT_FOUND;
    }
    *replyA = hrx::contract::readLe32(buffer + 4);
    *replyB = hrx::contract::readLe16(buffer + 8);
    *replyC = hrx::contract::readLe32(buffer + 12);
    return static_cast<int32_t>(hrx::contract::readLe32(buffer));
}
