// The simulated boards: the options that set them up (--boards, --signal, --lines, --wire,
// --seed, --virtual-time, --trace), the request trace and their clock. Where the library has no
// simulator's controls (the shipping hrxdll32.dll, on Windows) the options are refused, the rest
// does nothing, and time is the monotonic clock's.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/usage_error.h"

// The command line's parser, for the files that add the options: CLI11 is costly to compile,
// and most files that read the options need none of it.
namespace CLI {
class App;
}

namespace hrx::tool {

struct SimulatorOptions {
    std::optional<std::string> boards;
    std::vector<std::string> signals;
    std::vector<std::string> lines;
    std::vector<std::string> wires;
    std::optional<uint64_t> seed;
    bool virtualTime = false;
    bool trace = false;
};

// Whether the library the tool runs with has the simulated boards' controls.
bool haveSimulator();
// "needs the simulated-boards hrxdll32.dll; ...": what the tool says of simulator options and
// commands without the simulator.
std::string needsSimulatedBoards();
// Adds the options to the command line.
void addSimulatorOptions(CLI::App& app, SimulatorOptions& options);
// Refuses every option given when the library has no simulator. Throws UsageError.
void checkSimulatorOptions(const SimulatorOptions& options);
// Applies what the options ask, in the order boards, clock, signals, lines, wires, trace.
// Throws UsageError for a device or channel that does not exist.
void applySimulatorOptions(const SimulatorOptions& options);

// The requests the trace holds, one line each, and empties it. Empty when the trace is off.
std::vector<std::string> takeTrace();
// A request of the trace for the demo: what was sent and what came back.
struct TracedRequest {
    std::string device;
    std::string kind;
    std::string sent;    // request bytes in hex
    std::string answer;  // "reply 00 00 00 00", "refused with OS error 1360", "pending"
};
std::vector<TracedRequest> takeTracedRequests();
void startTrace();
// Whose boards the library talks to: the simulator service's (and where it listens) or the
// simulated boards embedded in this run.
std::string whoseBoards();

// With a simulator service running, the options that would change every program's boards
// (--boards, --virtual-time, --seed) are not a run's to give: what to say instead, with the
// way forward; empty when none is given or no service runs.
std::string sharedOptionsRefusal(const SimulatorOptions& options);

// hrx sim set: the board set, the clock and the noise seed of the running service, as the
// options say (`realTime` switches back to real time). Throws ExitWith 3 when no service runs,
// and a failure naming the holder when another program holds a board that would go.
void setServiceBoards(const SimulatorOptions& options, bool realTime,
                      std::vector<std::string>* done);

// Whether the boards are a simulator service's, shared with other programs.
bool boardsAreShared();
// What a read of digital port `name` ("PIO0_550B") gives now, observed without opening it.
// Throws when there is no such port (or the service cannot be used).
uint32_t observePort(const std::string& name);

// The installed boards in the board-set text form ("PIO0:serial=...,ADC0:..."), read from the
// simulated boards without opening any device; nullopt without the simulated boards.
std::optional<std::string> installedBoardSet();

// Why the board or device `name` ("PIO0", "PIO0_550B") did not open, when the simulated boards
// can tell: the simulator service refuses this program or does not answer. Empty when nothing
// is known.
std::string whyNotOpened(const std::string& name);
// Why the simulator service cannot be used now (it refuses this program, does not answer, or
// went away); empty while it can, and on the embedded boards.
std::string serviceProblem();

// Time: the simulated boards' virtual clock when it runs (through a service, the service's
// clock, whoever chose it), else the monotonic clock.
bool usingVirtualTime();
void useVirtualTime();
uint64_t nowNs();
// Lets `ms` milliseconds pass: advances the virtual clock, or sleeps. False when Ctrl-C cut
// it short (under an InterruptScope).
bool pause(uint32_t ms);

}  // namespace hrx::tool
