// The signal flag (on Windows, the console's Ctrl+C and Ctrl+Break, taken as SIGINT).
#include "common/interrupt.h"

#if defined(_WIN32)
#include <windows.h>
#endif
#include <signal.h>
#include <time.h>

#include <atomic>

namespace hrx::tool {

namespace {

std::atomic<int> gSignal{0};
std::atomic<bool> gLeftRunning{false};
int gDepth = 0;

// The first signal is the one reported.
void note(int signal) {
    int none = 0;
    gSignal.compare_exchange_strong(none, signal);
}

#if defined(_WIN32)
// Runs on a thread of its own, which the console starts for the event.
BOOL WINAPI onInterrupt(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    note(SIGINT);
    return TRUE;
}
#else
constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction gPrevious[3];
std::atomic<long long> gFirstNs{0};

long long monotonicNs() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

// A signal a second or more after the first ends the tool at once, whatever it waits for; one
// that follows at once (timeout(1) sends its signal to the program and then to its group) is
// the same request to stop.
extern "C" void onSignal(int signal) {
    const long long now = monotonicNs();
    long long none = 0;
    if (!gFirstNs.compare_exchange_strong(none, now) && now - none >= 1000000000LL) {
        ::signal(signal, SIG_DFL);
        ::raise(signal);
        return;
    }
    note(signal);
}
#endif

}  // namespace

InterruptScope::InterruptScope() {
    if (gDepth++ > 0) return;
#if defined(_WIN32)
    SetConsoleCtrlHandler(onInterrupt, TRUE);
#else
    struct sigaction action {};
    action.sa_handler = onSignal;
    // No SA_RESTART: a write blocked on a full pipe returns, so that the work can stop.
    action.sa_flags = 0;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < 3; ++i) {
        sigaction(kSignals[i], &action, &gPrevious[i]);
        // A signal ignored by whoever started the tool (nohup, a shell's background job)
        // stays ignored.
        if (gPrevious[i].sa_handler == SIG_IGN) sigaction(kSignals[i], &gPrevious[i], nullptr);
    }
#endif
}

InterruptScope::~InterruptScope() {
    if (--gDepth > 0) return;
#if defined(_WIN32)
    SetConsoleCtrlHandler(onInterrupt, FALSE);
#else
    for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &gPrevious[i], nullptr);
#endif
}

bool interrupted() {
    return gSignal.load() != 0;
}

int interruption() {
    return gSignal.load();
}

const char* interruptionWord() {
    switch (gSignal.load()) {
#if !defined(_WIN32)
        case SIGTERM:
            return "terminated";
        case SIGHUP:
            return "hung up";
#endif
        default:
            return "interrupted";
    }
}

const char* interruptionName() {
    switch (gSignal.load()) {
#if !defined(_WIN32)
        case SIGTERM:
            return "SIGTERM";
        case SIGHUP:
            return "SIGHUP";
#endif
        default:
            return "SIGINT";
    }
}

int interruptionStatus() {
    const int signal = gSignal.load();
    return 128 + (signal ? signal : SIGINT);
}

void leaveRunning() {
    gLeftRunning.store(true);
}

bool workLeftRunning() {
    return gLeftRunning.load();
}

}  // namespace hrx::tool
