// The default driver of the simulated-boards DLL: the simulated boards, installed by the
// platform at the first device open of a program that published no driver of its own (a call of
// the simulator's controls publishes them before that).
#include "platform/driver.h"
#include "sim/install.h"

void hrx::driver::installDefaultDriver() {
    hrx::sim::installSimulator();
}
