// Boards that are not this process's own: when a driver serves the device names from
// elsewhere (the service's client), the control interface hands every call whose effect is on
// the boards to it, with the same arguments and results as the functions of hrxsim.h.
#pragma once

#include "contract/sim_calls.h"
#include "hrxsim.h"

namespace hrx::sim {

// One slot for each function of contract/sim_calls.h, named as the function.
struct RemoteControls {
#define HRX_REMOTE_SLOT(op, number, name, result, parameters) result(*name) parameters;
#define HRX_REMOTE_LOCAL_SLOT(name, result, parameters) result(*name) parameters;
    HRX_SIM_CALLS(HRX_REMOTE_SLOT)
    HRX_SIM_LOCAL_CALLS(HRX_REMOTE_LOCAL_SLOT)
#undef HRX_REMOTE_SLOT
#undef HRX_REMOTE_LOCAL_SLOT
};

// Hands the control interface over to `remote` (for the life of the process), or back to the
// simulator of this process (null). Set by the driver before it publishes its names.
void routeControls(const RemoteControls* remote);
// Where the control interface goes now: null for this process's own simulator. The first call
// lets the program's default driver be chosen, as the first device open does.
const RemoteControls* remoteControls();

}  // namespace hrx::sim
