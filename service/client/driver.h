// The service's client as a driver of the device namespace: every name the simulated boards
// can publish goes to the service, which opens it in its own namespace (so share mode 0 keeps
// every other process out), answers or pends each request, and completes pending requests on
// its own timeline. Block transfers cross as shared segments (see shared_buffers.h).
//
// When the service goes away, every pending request completes with ERROR_DEVICE_NOT_CONNECTED
// (1167) and every later request on a device opened from it fails so; the next open connects
// anew, to the service that runs then.
#pragma once

#include <string>

namespace hrx::service {

// Looks for the service at the place the environment names and, when one is there, publishes
// the device names for it: from then on every open and control of the program goes to that
// service, also while it refuses the program or does not answer (they fail then, and
// clientDriverProblem says why). False, with nothing published, when HRXSIM_SERVICE is none or
// no service is there (no socket, or a stale one nobody listens on and no service holds the
// lock beside it).
bool installClientDriver();

// The socket of the service the device names go to, or empty when they do not (the embedded
// boards, or no driver installed yet).
std::string clientDriverSocket();

// 0 while the service can be used (or the device names do not go to one); HRXSIM_ERR_SERVICE
// when it is there but refuses this program or does not answer, HRXSIM_ERR_STATE when it went
// away; `why` says so, naming the socket and the service's pid. With `reconnect`, tries to
// connect first when there is no session; else tells how the last try went.
int clientDriverProblem(std::string* why, bool reconnect);

}  // namespace hrx::service
