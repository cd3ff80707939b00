// The shared library: the core, the POSIX services and the simulated boards in one module. The
// simulated boards are installed as the default driver when the module is loaded.
#include "platform/posix/driver.h"
#include "sim/install.h"

namespace {

// The platform runs the installer at the first device open if no driver has published a name
// by then, so a program that never touches the simulator's controls still finds the default
// boards.
const bool gSimulatorIsDefault = [] {
    hrx::posix::setDefaultDriverInstaller(&hrx::sim::installSimulator);
    return true;
}();

}  // namespace
