// Ctrl-C, SIGTERM and SIGHUP: while a command waits, acquires or writes out what it acquired,
// each asks it to stop instead of ending the process, so that what it has done so far is kept
// and reported; the tool then exits with 128 + the signal's number (130 for Ctrl-C, 143 for
// SIGTERM, 129 for SIGHUP). Elsewhere, and for another signal a second or more after the first,
// they keep their default action.
#pragma once

namespace hrx::tool {

// Catches the three signals while it lives.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// Whether one of the signals came (under a scope) since the process started.
bool interrupted();
// The first of them that came: SIGINT, SIGTERM or SIGHUP; 0 while none has.
int interruption();
// What the tool says it was: "interrupted" (Ctrl-C), "terminated" (SIGTERM), "hung up" (SIGHUP).
const char* interruptionWord();
// "SIGINT", "SIGTERM", "SIGHUP".
const char* interruptionName();
// The exit status: 128 + the signal's number.
int interruptionStatus();

// A request left under way on another thread (after a signal or a failed write during a block
// acquisition): the process must end without unwinding what that thread uses.
void leaveRunning();
bool workLeftRunning();

// Thrown by a command that stopped on one of the signals, after it has reported what it did.
struct Interrupted {};

}  // namespace hrx::tool
