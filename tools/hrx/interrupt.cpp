// The SIGINT flag (on Windows, the console's Ctrl+C and Ctrl+Break).
#include "interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#endif

#include <atomic>

namespace hrx::tool {

namespace {

std::atomic<bool> gInterrupted{false};
std::atomic<bool> gLeftRunning{false};
int gDepth = 0;

#if defined(_WIN32)
// Runs on a thread of its own, which the console starts for the event.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    gInterrupted.store(true);
    return TRUE;
}
#else
struct sigaction gPrevious;

extern "C" void onInterrupt(int) {
    gInterrupted.store(true);
}
#endif

}  // namespace

InterruptScope::InterruptScope() {
    if (gDepth++ > 0) return;
#if defined(_WIN32)
    SetConsoleCtrlHandler(onInterrupt, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &gPrevious);
#endif
}

InterruptScope::~InterruptScope() {
    if (--gDepth > 0) return;
#if defined(_WIN32)
    SetConsoleCtrlHandler(onInterrupt, FALSE);
#else
    sigaction(SIGINT, &gPrevious, nullptr);
#endif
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
