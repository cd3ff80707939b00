// A driver's own thread on POSIX: a detached thread. A shared library here is not unloaded under
// a running driver, and a process ends when its main function returns, whatever threads run, so
// the thread only ever ends when the driver asks.
#include <system_error>
#include <thread>

#include "platform/driver.h"

namespace hrx::driver {

bool startDriverThread(DriverThread* thread) {
    try {
        std::thread([thread] { thread->run(); }).detach();
        return true;
    } catch (const std::system_error&) {
        return false;
    }
}

bool driverThreadMustEnd() {
    return false;
}

uint64_t driverThreadCheckNs() {
    return UINT64_MAX;
}

}  // namespace hrx::driver
