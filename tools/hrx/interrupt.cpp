// The SIGINT flag.
#include "interrupt.h"

#include <signal.h>

#include <atomic>

namespace hrx::tool {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gLeftRunning{false};
int gDepth = 0;
struct sigaction gPrevious;

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}

}  // namespace

InterruptScope::InterruptScope() {
    if (gDepth++ > 0) return;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPrevious);
}

InterruptScope::~InterruptScope() {
    if (--gDepth > 0) return;
    sigaction(SIGINT, &gPrevious, nullptr);
}

void leaveRunning() {
    gLeftRunning.store(true);
}

bool workLeftRunning() {
    return gLeftRunning.load();
}

bool interrupted() {
    return gInterrupted.load();
}

}  // namespace hrx::tool
