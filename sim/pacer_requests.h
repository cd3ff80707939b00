// The pacer clock that the counters drive: the interrupt that runs its ticks, what each tick
// does (the registered pacer functions and the pacer block I/O transfers), and the two requests
// that register them.
#pragma once

#include <cstdint>

#include "board.h"
#include "requests.h"

namespace hrx::sim {

// Pacer function words.
enum PacerFunction : uint32_t {
    kPacerClearActions = 0,  // removes the registered actions; value back: how many
    kPacerReadTicks = 1,     // value back: ticks since the interrupt was enabled
    kPacerCountOnPort = 2,   // each tick writes the tick count to port `value`
    kPacerToggleBit = 3,     // each tick toggles bit (value & 0xFF) of port (value >> 8)
};
constexpr std::size_t kMaxPacerActions = 16;

// Pacer block I/O action codes.
constexpr uint32_t kBlockIoRead = 1;   // port into the buffer
constexpr uint32_t kBlockIoWrite = 2;  // buffer to the port

// The shortest pacer period the simulated clock takes.
constexpr uint64_t kMinPacerPeriodNs = 10'000;

// The pacer interrupt's enable request with `source`: the reply's status word.
uint32_t enablePacerInterrupt(Engine& engine, Board& board, uint32_t source, uint64_t now);
// The base device's enable or disable request.
Plan pacerInterruptPlan(const RequestContext& context, bool enable);

// One pacer tick at `now`: counts it, runs the actions, moves one unit of every transfer.
void pacerTick(Board& board, Engine& engine, uint64_t now);
// Ends every transfer (status HRXERR_CANCELLED) and drops the actions.
void stopPacerWork(Board& board, Engine& engine, uint64_t now);

Plan pacerFunctionPlan(const RequestContext& context);
Plan pacerBlockIoPlan(const RequestContext& context, DigitalPort& port);

}  // namespace hrx::sim
