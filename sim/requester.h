// Who the requests and controls that reach the boards come from: a process that hosts the
// boards for other processes names the client on the thread that passes its request or its
// control on, for the trace (each client has a trace of its own requests) and the holders.
#pragma once

#include <cstdint>

namespace hrx::sim {

// The client of the requests this thread sends from now on (0, the default: this process).
void setRequester(uint32_t client);

// The client of the requests and controls this thread passes on now (0: this process). The
// trace controls of a client act on that client's own trace.
uint32_t currentRequester();

// The client of the traced request `sequence` (HRXSIM_TRACE_ENTRY.sequence) in this process's
// trace; 0 for this process or a request no longer kept.
uint32_t requesterOf(uint64_t sequence);

// The client is gone: its trace goes with it.
void forgetRequester(uint32_t client);

}  // namespace hrx::sim
