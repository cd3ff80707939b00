// The simulator's controls as the service carries them out, one op of service/wire/sim_ops.h
// at a time, on the simulator of this process.
#pragma once

#include <cstddef>
#include <cstdint>

#include "service/wire/protocol.h"

namespace hrx::service {

// Carries out one op on the simulator of this process. An op that is unknown or whose
// arguments do not parse gives HRXSIM_ERR_ARGUMENT and changes nothing.
SimResult runSimCall(uint16_t op, const uint8_t* args, std::size_t size);
// Ops that may block the caller: advancing virtual time, waiting for pending requests.
bool simCallBlocks(uint16_t op);

}  // namespace hrx::service
