// The simulator's controls across the socket: one op for each function of the control
// interface whose effect is on the boards (the pure ones, such as the default identities, stay
// with the client). The arguments go in order as the frame format writes them (integers
// little-endian, texts with a u16 length, a text that may be null behind a u8 flag); the reply
// is the function's result and then what it writes through its pointers (records as the
// client's own layout: client and service are one release of one pointer width).
#pragma once

#include <cstddef>
#include <cstdint>

#include "contract/sim_calls.h"
#include "service/wire/protocol.h"

namespace hrx::service {

// The ops besides the control functions of contract/sim_calls.h: the service's file time, and
// where its front panel is.
#define HRX_SIM_SERVICE_OPS(X) \
    X(kFileTime, 36)           \
    X(kPanelUrl, 41)

enum class SimOp : uint16_t {
#define HRX_SIM_CALL_OP(op, number, ...) op = number,
    HRX_SIM_CALLS(HRX_SIM_CALL_OP) HRX_SIM_SERVICE_OPS(HRX_SIM_CALL_OP)
#undef HRX_SIM_CALL_OP
};

// The longest text an op carries or answers with (board sets, trace lines).
constexpr std::size_t kMaxSimText = 8192;
// Pacer lateness entries one call may ask for (the simulator keeps 4096).
constexpr int kMaxLatenessEntries = 4096;

}  // namespace hrx::service
