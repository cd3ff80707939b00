// The simulator's schedule, and the time it runs on: real time, with the simulator's thread
// carrying out what falls due, or virtual time, which runs when it is advanced (and, in the
// automatic mode, whenever a caller waits for a request that is still pending).
#include "timeline.h"

#include <algorithm>

#include "requester.h"
#include "simulator.h"

namespace hrx::sim {

using hrx::driver::PendingId;
using SteadyClock = std::chrono::steady_clock;

namespace {
constexpr uint64_t kFileTimeUnitNs = 100;

thread_local const std::atomic<bool>* tInterruption = nullptr;

bool interrupted() {
    return tInterruption && tInterruption->load(std::memory_order_relaxed);
}
}  // namespace

void setInterruption(const std::atomic<bool>* stop) {
    tInterruption = stop;
}

// ---- The schedule ------------------------------------------------------------------------

Timeline::EventId Timeline::schedule(uint64_t at, const void* owner, Action action) {
    const EventId id = next_++;
    events_.emplace(Key{at, id}, Event{at, owner, std::move(action)});
    return id;
}

bool Timeline::cancel(EventId id) {
    for (auto it = events_.begin(); it != events_.end(); ++it)
        if (it->first.second == id) {
            events_.erase(it);
            return true;
        }
    return false;
}

void Timeline::cancelOwner(const void* owner) {
    for (auto it = events_.begin(); it != events_.end();)
        it = it->second.owner == owner ? events_.erase(it) : std::next(it);
}

std::optional<Timeline::Event> Timeline::popDue(uint64_t limit) {
    if (events_.empty() || events_.begin()->first.first > limit) return std::nullopt;
    Event e = std::move(events_.begin()->second);
    events_.erase(events_.begin());
    return e;
}

// ---- Real time: the simulator's thread ----------------------------------------------------

void Simulator::run() {
    std::unique_lock<StateLock> lock(mutex_);
    // How long the thread may wait before it asks the platform whether to go on; in waits that
    // long, or waits for nothing, it has to ask each time it wakes.
    const auto check = std::chrono::nanoseconds(
        std::min<uint64_t>(hrx::driver::driverThreadCheckNs(), INT64_MAX / 2));
    const bool endless = hrx::driver::driverThreadCheckNs() == UINT64_MAX;
    while (!hrx::driver::driverThreadMustEnd()) {
        if (timeMode_ != HRXSIM_TIME_REAL || timeline_.empty()) {
            if (endless)
                workCv_.wait(lock);
            else
                workCv_.wait_for(lock, check);
            continue;
        }
        const uint64_t now = nowLocked();
        const uint64_t next = timeline_.nextTime();
        if (next > now) {
            workCv_.wait_for(lock, std::min(std::chrono::nanoseconds(next - now), check));
            continue;
        }
        if (auto event = timeline_.popDue(now)) event->action(now);
        if (!outbox_.empty()) {
            lock.unlock();
            flushOutbox();
            lock.lock();
        }
    }
    workerRunning_.store(false, std::memory_order_release);
}

void Simulator::wake() {
    // Under the lock, so that the thread is either waiting (and woken) or has yet to ask.
    { std::lock_guard<StateLock> guard(mutex_); }
    workCv_.notify_all();
}

void Simulator::wakeWorkerLocked() {
    if (!workerRunning_.load(std::memory_order_relaxed) && timeMode_ == HRXSIM_TIME_REAL &&
        !timeline_.empty())
        workerRunning_.store(hrx::driver::startDriverThread(this), std::memory_order_release);
    workCv_.notify_all();
}

// ---- Time --------------------------------------------------------------------------------

uint64_t Simulator::nowLocked() const {
    if (timeMode_ != HRXSIM_TIME_REAL) return virtualNow_;
    const auto elapsed = SteadyClock::now() - anchorSteady_;
    return anchorSim_ + static_cast<uint64_t>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

uint64_t Simulator::now() {
    std::lock_guard<StateLock> guard(mutex_);
    return nowLocked();
}

int Simulator::useVirtualTime(int mode) {
    if (mode < HRXSIM_TIME_REAL || mode > HRXSIM_TIME_VIRTUAL_AUTO) return HRXSIM_ERR_ARGUMENT;
    // Asked for or given up before the advance lock is taken: a notice of a wait that runs
    // holds the platform's notice lock and may be waiting for the advance lock.
    if (mode == HRXSIM_TIME_VIRTUAL_AUTO) {
        if (!hearsOfWaits_.exchange(true)) hrx::driver::tellWhenCallersWait(this, true);
    } else {
        stopHearingOfWaits();
    }
    return switchClock(mode);
}

int Simulator::timeMode() {
    std::lock_guard<StateLock> guard(mutex_);
    return timeMode_;
}

void Simulator::stopHearingOfWaits() {
    if (hearsOfWaits_.exchange(false)) hrx::driver::tellWhenCallersWait(this, false);
}

int Simulator::switchClock(int mode) {
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    int previous;
    {
        std::lock_guard<StateLock> guard(mutex_);
        previous = timeMode_;
        if (previous == mode) return HRXSIM_OK;
        countShardsLocked();
        uint64_t t = nowLocked();
        // Virtual time that starts before the boards have seen any time starts at the fixed
        // origin, so that a program gets the same results on every run; nothing is scheduled
        // then that the step back could disturb.
        if (previous == HRXSIM_TIME_REAL && mode != HRXSIM_TIME_REAL && !clockSeen_ &&
            timeline_.empty() && pending_.empty())
            t = HRXSIM_TIME_ORIGIN_NS;
        clockSeen_ = true;
        timeMode_ = mode;
        if (mode == HRXSIM_TIME_REAL) {
            anchorSim_ = t;
            anchorSteady_ = SteadyClock::now();
        } else {
            virtualNow_ = t;
        }
        if (previous == HRXSIM_TIME_REAL) clockSimPosition_ = t;
        wakeWorkerLocked();
    }
    // Virtual time lends the platform a clock that moves with it; real time gives it back, and
    // the system time runs on from there.
    if (previous == HRXSIM_TIME_REAL) {
        clock_.start(hrx::driver::platformFileTime());
        hrx::driver::lendClock(&clock_);
    }
    if (mode == HRXSIM_TIME_REAL) hrx::driver::lendClock(nullptr);
    return HRXSIM_OK;
}

int Simulator::advance(uint64_t ns) {
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    uint64_t target;
    {
        std::lock_guard<StateLock> guard(mutex_);
        if (timeMode_ == HRXSIM_TIME_REAL) return HRXSIM_ERR_STATE;
        // The clock ends one short of the largest time, which stands for "never".
        if (ns >= Timeline::kNever - virtualNow_) return HRXSIM_ERR_ARGUMENT;
        target = virtualNow_ + ns;
    }
    return runUntil(target) ? HRXSIM_OK : HRXSIM_ERR_STATE;
}

bool Simulator::runUntil(uint64_t target) {
    for (;;) {
        bool ran = false;
        uint64_t reached;
        {
            std::lock_guard<StateLock> guard(mutex_);
            if (timeMode_ == HRXSIM_TIME_REAL) return true;
            if (interrupted()) return false;
            if (auto event = timeline_.popDue(target)) {
                virtualNow_ = std::max(virtualNow_, event->at);
                const uint64_t next = timeline_.nextTime();
                stepLimit_ = next == Timeline::kNever ? target : std::min(target, next - 1);
                event->action(virtualNow_);
                stepLimit_ = 0;
                ran = true;
            } else {
                virtualNow_ = std::max(virtualNow_, target);
            }
            reached = virtualNow_;
        }
        moveClock(reached);
        flushOutbox();
        if (!ran) return true;
        mutex_.letWaitersIn();
    }
}

void Simulator::moveClock(uint64_t to) {
    if (to <= clockSimPosition_) return;
    const int64_t units = static_cast<int64_t>(to / kFileTimeUnitNs) -
                          static_cast<int64_t>(clockSimPosition_ / kFileTimeUnitNs);
    clockSimPosition_ = to;
    if (units != 0) clock_.advance(units);
}

void Simulator::callerWaits(HANDLE handle) {
    if (!handle) return;
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    uint64_t due = Timeline::kNever;
    std::optional<PendingId> unscheduled;
    {
        std::lock_guard<StateLock> guard(mutex_);
        if (timeMode_ != HRXSIM_TIME_VIRTUAL_AUTO) return;
        for (const auto& [id, record] : pending_) {
            if (record.event != handle) continue;
            if (record.due == Timeline::kNever)
                unscheduled = id;
            else
                due = std::min(due, record.due);
        }
        if (due != Timeline::kNever) due = std::max(due, virtualNow_);
    }
    if (due != Timeline::kNever) {
        runUntil(due);
    } else if (unscheduled) {
        runUntilCompleted(*unscheduled);
    }
}

// A request whose end the simulator cannot foresee (a pacer transfer ends on a tick): time runs
// from event to event until it has completed, or nothing more is scheduled, or a bound is
// reached (a transfer that only the pacer's stop can end would otherwise run time for ever).
void Simulator::runUntilCompleted(PendingId id) {
    constexpr int kEventLimit = 10'000'000;
    for (int n = 0; n < kEventLimit && !interrupted(); ++n) {
        uint64_t next;
        {
            std::lock_guard<StateLock> guard(mutex_);
            if (timeMode_ != HRXSIM_TIME_VIRTUAL_AUTO || pending_.count(id) == 0) return;
            next = timeline_.nextTime();
            if (next == Timeline::kNever) return;
            next = std::max(next, virtualNow_);
        }
        runUntil(next);
    }
}

}  // namespace hrx::sim
