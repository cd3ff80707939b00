// The simulator's controls across the socket: one op for each function of the control
// interface whose effect is on the boards (the pure ones, such as the default identities, stay
// with the client). The arguments go in order as the frame format writes them (integers
// little-endian, texts with a u16 length, a text that may be null behind a u8 flag); the reply
// is the function's result and then what it writes through its pointers (records as the
// client's own layout: client and service are one release of one pointer width).
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/wire/protocol.h"

namespace hrx::service {

#define HRX_SIM_CALLS(X)   \
    X(kReset, 1)           \
    X(kAddBoard, 2)        \
    X(kRemoveBoard, 3)     \
    X(kSetBoards, 4)       \
    X(kCheckBoards, 5)     \
    X(kGetBoards, 6)       \
    X(kBoardCount, 7)      \
    X(kSetLines, 8)        \
    X(kWire, 9)            \
    X(kUnwire, 10)         \
    X(kSetNoiseSeed, 11)   \
    X(kSetSignal, 12)      \
    X(kWireAnalog, 13)     \
    X(kChannelSample, 14)  \
    X(kGetPort, 15)        \
    X(kGetAout, 16)        \
    X(kGetCounter, 17)     \
    X(kGetPacer, 18)       \
    X(kStartPacer, 19)     \
    X(kPacerLateness, 20)  \
    X(kGetWatchdog, 21)    \
    X(kGetCalibration, 22) \
    X(kSetCompletion, 23)  \
    X(kPendingCount, 24)   \
    X(kWaitPending, 25)    \
    X(kInjectFault, 26)    \
    X(kClearFaults, 27)    \
    X(kTrace, 28)          \
    X(kTraceClear, 29)     \
    X(kTraceCount, 30)     \
    X(kTraceEntry, 31)     \
    X(kTraceText, 32)      \
    X(kUseVirtualTime, 33) \
    X(kAdvanceNs, 34)      \
    X(kNowNs, 35)          \
    X(kFileTime, 36)       \
    X(kGetSignal, 37)      \
    X(kTraceIsOn, 38)      \
    X(kTimeMode, 39)       \
    X(kHolder, 40)         \
    X(kPanelUrl, 41)

enum class SimOp : uint16_t {
#define HRX_SIM_CALL_ENUM(name, value) name = value,
    HRX_SIM_CALLS(HRX_SIM_CALL_ENUM)
#undef HRX_SIM_CALL_ENUM
};

// The longest text an op carries or answers with (board sets, trace lines).
constexpr std::size_t kMaxSimText = 8192;
// Pacer lateness entries one call may ask for (the simulator keeps 4096).
constexpr int kMaxLatenessEntries = 4096;

}  // namespace hrx::service
