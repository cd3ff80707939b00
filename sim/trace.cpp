// The trace of the requests that reached the boards: what came in, how it was answered, and
// how it completed.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "requester.h"
#include "simulator.h"

namespace hrx::sim {

using hrx::driver::Answer;
using hrx::driver::Request;

namespace {
// Once this many entries are held, each new request pushes out the oldest.
constexpr std::size_t kTraceLimit = 65536;
// Kept per thread, so an entry gets the client last set on the thread that records it, or 0 if
// none was set there.
thread_local uint32_t tRequester = 0;
}  // namespace

void setRequester(uint32_t client) {
    tRequester = client;
}

uint32_t requesterOf(uint64_t sequence) {
    return Simulator::instance().traceRequester(sequence);
}

// Returns 0 both for a sequence that is not in the trace and for a request recorded with no client
// set.
uint32_t Simulator::traceRequester(uint64_t sequence) {
    std::lock_guard<StateLock> guard(mutex_);
    if (!traceFindLocked(sequence)) return 0;
    return traceRequesters_[static_cast<std::size_t>(sequence - trace_.front().sequence)];
}

void Simulator::setTrace(bool on) {
    std::lock_guard<StateLock> guard(mutex_);
    traceOn_ = on;
    // Port requests answered under a shard's lock alone bypass the trace, so atOnceKinds_ has to
    // follow the switch. Entries already recorded stay when tracing goes off.
    settingsChangedLocked();
}

bool Simulator::traceOn() {
    std::lock_guard<StateLock> guard(mutex_);
    return traceOn_;
}

void Simulator::clearTrace() {
    std::lock_guard<StateLock> guard(mutex_);
    trace_.clear();
    // Both deques share one index, so they are emptied, trimmed and extended together.
    traceRequesters_.clear();
}

int Simulator::traceCount() {
    std::lock_guard<StateLock> guard(mutex_);
    return static_cast<int>(trace_.size());
}

bool Simulator::traceEntry(int index, HRXSIM_TRACE_ENTRY* entry) {
    std::lock_guard<StateLock> guard(mutex_);
    if (index < 0 || static_cast<std::size_t>(index) >= trace_.size()) return false;
    *entry = trace_[static_cast<std::size_t>(index)];
    return true;
}

void Simulator::traceBeginLocked(uint64_t sequence, const Device& device, const Request& r,
                                 int kind, uint64_t now) {
    HRXSIM_TRACE_ENTRY e{};
    e.sequence = sequence;
    e.time_ns = now;
    std::snprintf(e.device, sizeof e.device, "%s", device.shortName.c_str());
    e.code = r.code;
    e.kind = kind;
    e.in_size = r.inSize;
    // Only the part that fits is kept, while in_size holds the full length.
    if (r.in) std::memcpy(e.in, r.in, std::min<std::size_t>(r.inSize, sizeof e.in));
    e.out_size = r.outSize;
    if (trace_.size() == kTraceLimit) {
        trace_.pop_front();
        traceRequesters_.pop_front();
    }
    trace_.push_back(e);
    traceRequesters_.push_back(tRequester);
}

void Simulator::traceAnswerLocked(uint64_t sequence, const Answer& a, const Request& r) {
    HRXSIM_TRACE_ENTRY* e = traceFindLocked(sequence);
    if (!e) return;
    switch (a.kind) {
        case Answer::kDone:
            e->outcome = HRXSIM_OUTCOME_DONE;
            e->completed = 1;
            // An answer given at once completes at the time the request came in.
            e->completed_ns = e->time_ns;
            e->reply_size = a.bytes;
            if (r.out)
                std::memcpy(e->reply, r.out, std::min<std::size_t>(a.bytes, sizeof e->reply));
            break;
        case Answer::kPending:
            // completed stays 0 until traceCompletedLocked or traceDisconnectedLocked finds the
            // entry again.
            e->outcome = HRXSIM_OUTCOME_PENDING;
            break;
        case Answer::kRefused:
            e->outcome = HRXSIM_OUTCOME_REFUSED;
            e->error = a.error;
            break;
    }
}

// The distance from the oldest sequence serves as the index: with 100 at the front, 103 is looked
// for at index 3. Testing for smaller sequences first keeps the unsigned subtraction from
// wrapping. Null means the entry is not found, for instance after clearTrace, and callers then
// record nothing.
HRXSIM_TRACE_ENTRY* Simulator::traceFindLocked(uint64_t sequence) {
    if (trace_.empty() || sequence < trace_.front().sequence) return nullptr;
    const uint64_t index = sequence - trace_.front().sequence;
    if (index >= trace_.size() || trace_[index].sequence != sequence) return nullptr;
    return &trace_[index];
}

// The outcome field keeps its earlier value; the result shows in error and reply.
void Simulator::traceCompletedLocked(uint64_t sequence, const Outcome& outcome, uint64_t now) {
    HRXSIM_TRACE_ENTRY* e = traceFindLocked(sequence);
    if (!e) return;
    e->completed = 1;
    e->completed_ns = now;
    e->error = outcome.error;
    e->reply_size = static_cast<uint32_t>(outcome.reply.size());
    std::memcpy(e->reply, outcome.reply.data(), std::min(outcome.reply.size(), sizeof e->reply));
}

void Simulator::traceDisconnectedLocked(uint64_t sequence) {
    HRXSIM_TRACE_ENTRY* e = traceFindLocked(sequence);
    if (!e) return;
    // No completion time is passed in, so completed_ns is left as it was.
    e->completed = 1;
    e->error = ERROR_DEVICE_NOT_CONNECTED;
}

}  // namespace hrx::sim
