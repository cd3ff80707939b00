// The default driver of the shared library: the simulated boards, installed by the platform at
// the first device open of a program that published no driver of its own.
#include "platform/driver.h"
#include "sim/install.h"

void hrx::driver::installDefaultDriver() {
    hrx::sim::installSimulator();
}
