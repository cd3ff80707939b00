// The control interface of hrxsim.h as a client of the service carries it out: on the service.
#pragma once

#include <cstdint>
#include <optional>

#include "service/wire/protocol.h"
#include "sim/remote_controls.h"

namespace hrx::service {

// Sends one SIMCALL and gives its result, or nullopt when the service cannot take it.
using SimCaller = std::optional<SimResult> (*)(uint16_t op, const Bytes& args);

// The control functions, each sent through `caller`.
const sim::RemoteControls* clientControls(SimCaller caller);

}  // namespace hrx::service
