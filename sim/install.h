// Installing the simulated boards as the default driver of the POSIX device namespace.
#pragma once

namespace hrx::sim {

// Makes the simulator (with the default board set) the driver behind the device names, if it
// is not already. Idempotent; the shared library's composition (lib/linux) makes it the
// default driver.
void installSimulator();

}  // namespace hrx::sim
