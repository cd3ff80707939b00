// What a process that hosts the boards for other processes (the service) tells them and learns
// of them: who sends the requests and controls (for the trace, each client's own, and the
// holders), when each pending request ends, and when time that a request runs must stop early.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include "platform/win32_api.h"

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

// Told of every pending request that ends, with the event it started with: completed
// (`delivered`: the caller got the completion; false when its caller had abandoned it, the
// completion then delivered nothing) or given up because its device was closed. From then on
// the boards write nothing more into its buffers. Called on the thread that ends the request,
// with none of the simulator's locks held that a request takes, and in the order the requests
// end; it must not call the simulator. Set once, before the first request (null: nobody).
using RequestEnded = void (*)(void* context, HANDLE event, bool delivered);
void tellWhenRequestsEnd(RequestEnded listener, void* context);

// Runs `f` while the boards carry out nothing (under their lock): what they may still write
// into a request's buffers is written before or after it, never during.
void withBoardsStill(const std::function<void()>& f);

// Virtual time that this thread runs from now on (an advance, a wait in the automatic virtual
// time) stops at the next event once `*stop` is true, where it got to; null: never stops early.
void setInterruption(const std::atomic<bool>* stop);

}  // namespace hrx::sim
