// The pacer clock that the counters drive: the interrupt that runs its ticks, what each tick
// does (the registered pacer functions and the pacer block I/O transfers), and the two requests
// that register them.
#pragma once

#include <cstdint>

#include "board.h"
#include "hrxsim.h"
#include "requests.h"

namespace hrx::sim {

// The registered pacer functions a board keeps (function words: hrxsim.h).
constexpr std::size_t kMaxPacerActions = 16;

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
