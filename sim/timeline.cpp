// The simulator's schedule, and the time it runs on: real time, with the simulator's thread
// carrying out what falls due, or virtual time, which runs when it is advanced (and, in the
// automatic mode, whenever a caller waits for a request that is still pending).
#include "timeline.h"

#ifdef __linux__
#include <sys/prctl.h>
#endif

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

std::optional<Timeline::Event> Timeline::take(EventId id, uint64_t at) {
    const auto found = events_.find(Key{at, id});
    if (found == events_.end()) return std::nullopt;
    Event e = std::move(found->second);
    events_.erase(found);
    return e;
}

// ---- Real time: the simulator's thread ----------------------------------------------------

void Simulator::run() {
#ifdef __linux__
    // A board's work falls due on the nanosecond: the thread wakes when it is due, not up to
    // the default 50 us later.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
    std::unique_lock<StateLock> lock(mutex_);
    // How long the thread may wait before it asks the platform whether to go on; in waits that
    // long, or waits for nothing, it has to ask each time it wakes.
    const auto check = std::chrono::nanoseconds(
        std::min<uint64_t>(hrx::driver::driverThreadCheckNs(), INT64_MAX / 2));
    const bool endless = hrx::driver::driverThreadCheckNs() == UINT64_MAX;
    while (!hrx::driver::driverThreadMustEnd()) {
        if (timeMode_ != HRXSIM_TIME_REAL || timeline_.empty()) {
            workerWakesAt_ = Timeline::kNever;
            if (endless)
                workCv_.wait(lock);
            else
                workCv_.wait_for(lock, check);
            workerWakesAt_ = 0;
            continue;
        }
        const uint64_t now = nowLocked();
        const uint64_t next = timeline_.nextTime();
        if (next > now) {
            workerWakesAt_ = next;
            workCv_.wait_for(lock, std::min(std::chrono::nanoseconds(next - now), check));
            workerWakesAt_ = 0;
            continue;
        }
        if (auto event = timeline_.popDue(now)) event->action(now);
        if (!outbox_.empty()) {
            lock.unlock();
            flushOutbox();
            lock.lock();
        }
    }
    workerWakesAt_ = Timeline::kNever;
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
    if (mode != HRXSIM_TIME_VIRTUAL) {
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

// In real time a caller that waits for a request about to complete (a conversion) completes it
// itself when it falls due, in place of the simulator's thread: its wait ends with no wake-up
// from another thread, and callers on different boards do not queue for that one thread. It
// sleeps until shortly before the request is due and spins the rest, as the converter's own
// time is shorter than a wake-up. Only a caller that waits until then: a shorter wait is left
// to end as it would. True in real time (attended or not).
bool Simulator::attendInRealTime(HANDLE handle, DWORD milliseconds) {
    std::unique_lock<StateLock> lock(mutex_);
    if (timeMode_ != HRXSIM_TIME_REAL) return false;
    const PendingRecord* found = nullptr;
    for (const auto& [id, record] : pending_) {
        if (record.event == handle && record.completion != 0) {
            found = &record;
            break;
        }
    }
    const uint64_t now = nowLocked();
    if (!found || found->due > now + kAttendNs) return true;
    if (milliseconds != INFINITE && found->due > now + uint64_t{milliseconds} * 1'000'000)
        return true;
    const PendingId id = found->id;
    const uint64_t due = found->due;
    std::optional<Timeline::Event> event = timeline_.take(found->completion, due);
    if (!event) return true;
    const auto dueSteady =
        anchorSteady_ + std::chrono::nanoseconds(static_cast<int64_t>(due - anchorSim_));
    lock.unlock();

    if (dueSteady - SteadyClock::now() > kAttendSleepMargin)
        std::this_thread::sleep_until(dueSteady - kAttendSleepMargin);
    while (SteadyClock::now() < dueSteady) pauseBriefly();

    lock.lock();
    const auto record = pending_.find(id);
    // Ended meanwhile (its device closed, its board removed): nothing to complete.
    if (record == pending_.end()) return true;
    if (timeMode_ != HRXSIM_TIME_REAL) {
        // The clock changed meanwhile: the event goes back to the schedule.
        record->second.completion =
            timeline_.schedule(event->at, event->owner, std::move(event->action));
        return true;
    }
    const uint64_t then = nowLocked();
    // What fell due before it first, in order, as the simulator's thread would.
    while (auto earlier = timeline_.popDue(std::min(then, due - 1))) earlier->action(then);
    event->action(then);
    const bool completions = !outbox_.empty();
    lock.unlock();
    if (completions) flushOutbox();
    return true;
}

void Simulator::callerWaitsFor(HANDLE handle, DWORD milliseconds) {
    if (!handle || attendInRealTime(handle, milliseconds)) return;
    callerWaits(handle);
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
