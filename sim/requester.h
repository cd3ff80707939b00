// Who the requests that reach the boards come from, for the trace: a process that hosts the
// boards for other processes names the client on the thread that passes its request on.
#pragma once

#include <cstdint>

namespace hrx::sim {

// The client of the requests this thread sends from now on (0, the default: this process).
void setRequester(uint32_t client);

// The client of the traced request `sequence` (HRXSIM_TRACE_ENTRY.sequence); 0 for this
// process or a request no longer kept.
uint32_t requesterOf(uint64_t sequence);

}  // namespace hrx::sim
