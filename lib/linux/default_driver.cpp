// The default driver of the shared library, chosen once, at the first device open or control
// of a program that published no driver of its own: the service's boards when a service
// answers, else the simulated boards embedded in the process.
#include "platform/driver.h"
#include "service/client/driver.h"
#include "sim/install.h"

void hrx::driver::installDefaultDriver() {
    static const bool chosen = [] {
        if (!hrx::service::installClientDriver()) hrx::sim::installSimulator();
        return true;
    }();
    (void)chosen;
}
