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
// Bounds the main trace and each client's trace separately; at the limit the oldest entry makes
// room for the new one.
constexpr std::size_t kTraceLimit = 65536;
// Zero means the thread acts for no client, and the trace calls then work on the main trace. Being
// per thread, it must be set on the thread that makes the calls.
thread_local uint32_t tRequester = 0;
}  // namespace

void setRequester(uint32_t client) {
    tRequester = client;
}

uint32_t currentRequester() {
    return tRequester;
}

uint32_t requesterOf(uint64_t sequence) {
    return Simulator::instance().traceRequester(sequence);
}

void forgetRequester(uint32_t client) {
    Simulator::instance().forgetRequester(client);
}

// Gives 0 both for a request made without a client and for one no longer found in the main trace.
uint32_t Simulator::traceRequester(uint64_t sequence) {
    std::lock_guard<StateLock> guard(mutex_);
    if (!traceFindLocked(sequence)) return 0;
    // traceRequesters_ runs parallel to trace_, so one index serves both: with 100 at the front,
    // sequence 103 is at index 3.
    return traceRequesters_[static_cast<std::size_t>(sequence - trace_.front().sequence)];
}

// Drops the client's own trace and switch; entries in the main trace keep naming it as requester.
void Simulator::forgetRequester(uint32_t client) {
    std::lock_guard<StateLock> guard(mutex_);
    auto found = clientTraces_.find(client);
    if (found == clientTraces_.end()) return;
    if (found->second.on) --clientTracesOn_;
    clientTraces_.erase(found);
    settingsChangedLocked();
}

// A client's first use inserts its record, even when only counting. The reference may be used only
// while the lock is held.
std::deque<HRXSIM_TRACE_ENTRY>& Simulator::callersTraceLocked() {
    return tRequester == 0 ? trace_ : clientTraces_[tRequester].entries;
}

void Simulator::setTrace(bool on) {
    std::lock_guard<StateLock> guard(mutex_);
    if (tRequester == 0) {
        traceOn_ = on;
    } else {
        ClientTrace& t = clientTraces_[tRequester];
        // Counts real changes only, so on, on, off takes the count from 0 to 1, 1 and back to 0.
        if (t.on != on) clientTracesOn_ += on ? 1 : -1;
        t.on = on;
    }
    settingsChangedLocked();
}

bool Simulator::traceOn() {
    std::lock_guard<StateLock> guard(mutex_);
    if (tRequester == 0) return traceOn_;
    // Looks up with find, so that asking does not insert a record.
    const auto found = clientTraces_.find(tRequester);
    return found != clientTraces_.end() && found->second.on;
}

void Simulator::clearTrace() {
    std::lock_guard<StateLock> guard(mutex_);
    callersTraceLocked().clear();
    // Emptied together with trace_, or the shared index would name the wrong requesters.
    if (tRequester == 0) traceRequesters_.clear();
}

int Simulator::traceCount() {
    std::lock_guard<StateLock> guard(mutex_);
    return static_cast<int>(callersTraceLocked().size());
}

bool Simulator::traceEntry(int index, HRXSIM_TRACE_ENTRY* entry) {
    std::lock_guard<StateLock> guard(mutex_);
    const auto& trace = callersTraceLocked();
    if (index < 0 || static_cast<std::size_t>(index) >= trace.size()) return false;
    *entry = trace[static_cast<std::size_t>(index)];
    return true;
}

// Applies f to the matching entry of the main trace and of each client trace. The on switches are
// not consulted, so a request begun while tracing was on still gets its completion; one whose
// entry was dropped or cleared is passed over.
template <typename F>
void Simulator::forTracedLocked(uint64_t sequence, F&& f) {
    if (HRXSIM_TRACE_ENTRY* e = traceFindLocked(sequence)) f(*e);
    // A client's entries are in order but not consecutive.
    for (auto& [client, t] : clientTraces_) {
        // Finds the first entry not below the sequence: among 5, 9, 12, asking for 10 lands on 12,
        // which the equality test then rejects.
        auto at = std::lower_bound(
            t.entries.begin(), t.entries.end(), sequence,
            [](const HRXSIM_TRACE_ENTRY& e, uint64_t s) { return e.sequence < s; });
        if (at != t.entries.end() && at->sequence == sequence) f(*at);
    }
}

// Must run on the requesting thread, since tRequester decides whose trace gets the second copy.
// Sequences must arrive in ascending order for the later searches.
void Simulator::traceBeginLocked(uint64_t sequence, const Device& device, const Request& r,
                                 int kind, uint64_t now) {
    HRXSIM_TRACE_ENTRY e{};
    e.sequence = sequence;
    e.time_ns = now;
    std::snprintf(e.device, sizeof e.device, "%s", device.shortName.c_str());
    e.code = r.code;
    e.kind = kind;
    e.in_size = r.inSize;
    // in_size keeps the full length while the bytes are cut to the array, so a reader must bound
    // by both.
    if (r.in) std::memcpy(e.in, r.in, std::min<std::size_t>(r.inSize, sizeof e.in));
    e.out_size = r.outSize;
    if (traceOn_) {
        if (trace_.size() == kTraceLimit) {
            trace_.pop_front();
            traceRequesters_.pop_front();
        }
        trace_.push_back(e);
        traceRequesters_.push_back(tRequester);
    }
    if (tRequester == 0) return;
    const auto found = clientTraces_.find(tRequester);
    if (found == clientTraces_.end() || !found->second.on) return;
    auto& entries = found->second.entries;
    if (entries.size() == kTraceLimit) entries.pop_front();
    entries.push_back(e);
}

void Simulator::traceAnswerLocked(uint64_t sequence, const Answer& a, const Request& r) {
    forTracedLocked(sequence, [&](HRXSIM_TRACE_ENTRY& e) { traceAnswerOne(&e, a, r); });
}

void Simulator::traceAnswerOne(HRXSIM_TRACE_ENTRY* e, const Answer& a, const Request& r) {
    switch (a.kind) {
        case Answer::kDone:
            e->outcome = HRXSIM_OUTCOME_DONE;
            e->completed = 1;
            // Answered at once, so completion carries the request's own time.
            e->completed_ns = e->time_ns;
            e->reply_size = a.bytes;
            if (r.out)
                std::memcpy(e->reply, r.out, std::min<std::size_t>(a.bytes, sizeof e->reply));
            break;
        // Stays uncompleted until traceCompletedLocked or traceEndedLocked fills in the rest.
        case Answer::kPending:
            e->outcome = HRXSIM_OUTCOME_PENDING;
            break;
        case Answer::kRefused:
            e->outcome = HRXSIM_OUTCOME_REFUSED;
            e->error = a.error;
            break;
    }
}

HRXSIM_TRACE_ENTRY* Simulator::traceFindLocked(uint64_t sequence) {
    // The front test also keeps the unsigned subtraction below from wrapping round.
    if (trace_.empty() || sequence < trace_.front().sequence) return nullptr;
    const uint64_t index = sequence - trace_.front().sequence;
    if (index >= trace_.size() || trace_[index].sequence != sequence) return nullptr;
    return &trace_[index];
}

// The outcome field keeps what the answer set; completion shows in completed, the time and the
// error.
void Simulator::traceCompletedLocked(uint64_t sequence, const Outcome& outcome, uint64_t now) {
    forTracedLocked(sequence, [&](HRXSIM_TRACE_ENTRY& e) {
        e.completed = 1;
        e.completed_ns = now;
        e.error = outcome.error;
        e.reply_size = static_cast<uint32_t>(outcome.reply.size());
        std::memcpy(e.reply, outcome.reply.data(), std::min(outcome.reply.size(), sizeof e.reply));
    });
}

// For a request that ends without a reply: the reply fields are left as they were.
void Simulator::traceEndedLocked(uint64_t sequence, DWORD error, uint64_t now) {
    forTracedLocked(sequence, [&](HRXSIM_TRACE_ENTRY& e) {
        e.completed = 1;
        e.completed_ns = now;
        e.error = error;
    });
}

}  // namespace hrx::sim
