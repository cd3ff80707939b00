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

// Connects to the service at the place the environment names and publishes the device names
// for it. False, with nothing published, when HRXSIM_SERVICE is none or no service answers
// there (within a short time).
bool installClientDriver();

// The socket of the service the device names go to, or empty when they do not (the embedded
// boards, or no driver installed yet).
std::string clientDriverSocket();

}  // namespace hrx::service
