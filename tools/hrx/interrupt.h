// Ctrl-C: while a command waits or acquires, SIGINT asks it to stop instead of ending the
// process, so that what it has done so far is kept and reported; the tool then exits with 130.
// Elsewhere SIGINT keeps its default action.
#pragma once

namespace hrx::tool {

constexpr int kExitInterrupted = 130;

// Catches SIGINT while it lives.
class InterruptScope {
public:
    InterruptScope();
    ~InterruptScope();
    InterruptScope(const InterruptScope&) = delete;
    InterruptScope& operator=(const InterruptScope&) = delete;
};

// Whether SIGINT came since the process started.
bool interrupted();

// A request left under way on another thread (after Ctrl-C or a failed write during a block
// acquisition): the process must end without unwinding what that thread uses.
void leaveRunning();
bool workLeftRunning();

// Thrown by a command that stopped on SIGINT, after it has reported what it did.
struct Interrupted {};

}  // namespace hrx::tool
