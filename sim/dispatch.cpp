// The simulated board driver's dispatch: the devices opened and closed, each request checked
// and answered, carried out at once or kept pending until it completes, and the completions
// delivered to the platform in order.
#include <algorithm>
#include <cstring>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "pacer_requests.h"
#include "requester.h"
#include "simulator.h"

namespace hrx::sim {

using hrx::driver::Answer;
using hrx::driver::PendingId;
using hrx::driver::Request;

namespace {

std::atomic<RequestEnded> gRequestEnded{nullptr};
std::atomic<void*> gRequestEndedContext{nullptr};

// When work of `delay` started `now` ends: past the clock's range it never does (the clock
// stops short of kNever, which means "not known").
uint64_t dueAfter(uint64_t now, uint64_t delay) {
    return delay < Timeline::kNever - 1 - now ? now + delay : Timeline::kNever - 1;
}

void tellRequestEnded(HANDLE event, bool delivered) {
    if (RequestEnded listener = gRequestEnded.load(std::memory_order_acquire))
        listener(gRequestEndedContext.load(std::memory_order_relaxed), event, delivered);
}

}  // namespace

void withBoardsStill(const std::function<void()>& f) {
    Simulator::instance().withLock(f);
}

void tellWhenRequestsEnd(RequestEnded listener, void* context) {
    gRequestEndedContext.store(context, std::memory_order_relaxed);
    gRequestEnded.store(listener, std::memory_order_release);
}

Simulator& Simulator::instance() {
    // Never destroyed: requests may reach it from other threads until the process ends.
    static Simulator* simulator = [] {
        auto* s = new Simulator();
        s->replaceBoards(defaultBoardSet());
        // In real time too: a caller waiting for a conversion completes it (attendInRealTime).
        s->hearsOfWaits_.store(true);
        hrx::driver::tellWhenCallersWait(s, true);
        return s;
    }();
    return *simulator;
}

Simulator::Simulator() : anchorSteady_(std::chrono::steady_clock::now()) {}

// ---- Driver ------------------------------------------------------------------------------

DWORD Simulator::open(void* cookie) {
    std::lock_guard<StateLock> guard(mutex_);
    Device& device = *static_cast<Device*>(cookie);
    if (device.board->retired) return ERROR_DEVICE_NOT_CONNECTED;
    device.open = true;
    return 0;
}

void Simulator::close(void* cookie) {
    std::vector<HANDLE> ended;
    {
        std::lock_guard<StateLock> guard(mutex_);
        Device& device = *static_cast<Device*>(cookie);
        device.open = false;
        // The platform has ended the device's pending requests for their callers (cancelled):
        // their work stops, nothing more reaches their buffers, and what they held (the
        // converter, a pacer transfer) is free for the next request at once.
        timeline_.cancelOwner(&device);
        const uint64_t now = nowLocked();
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->second.device != &device) {
                ++it;
                continue;
            }
            traceEndedLocked(it->second.sequence, ERROR_OPERATION_ABORTED, now);
            if (it->second.abandon) it->second.abandon(now);
            ended.push_back(it->second.event);
            it = pending_.erase(it);
        }
        Board* board = device.board;
        if (board->retired && !board->anyDeviceOpen())
            retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                          [board](const auto& b) { return b.get() == board; }),
                           retired_.end());
    }
    for (HANDLE event : ended) tellRequestEnded(event, false);
}

__attribute__((noinline)) Answer Simulator::decide(Device& device, const Request& r) {
    const RequestLayout& layout = requestLayout(device, r.code);
    const int kind = layout.kind;
    Answer answer = Answer::refused(ERROR_INVALID_FUNCTION);
    bool completions = false;
    bool wakeWorker = false;
    bool wakeWaiters = false;
    {
        std::lock_guard<StateLock> guard(mutex_);
        countShardsLocked();
        clockSeen_ = true;
        const uint64_t now = nowLocked();
        const uint64_t sequence = ++sequence_;
        const bool traced = tracingLocked();
        if (traced) traceBeginLocked(sequence, device, r, kind, now);
        answer = decideLocked(device, r, layout, now, sequence);
        if (traced) traceAnswerLocked(sequence, answer, r);
        completions = !outbox_.empty();
        if (answer.kind == Answer::kPending) {
            // The thread is woken only when the work falls due before the time it sleeps to.
            wakeWorker = timeline_.nextTime() < workerWakesAt_;
            wakeWaiters = pendingWaiters_ > 0;
        }
    }
    // A request can end others: disabling the pacer ends its transfers.
    if (completions) flushOutbox();
    // A pending request wakes the simulator's thread (and a test waiting for pending requests)
    // once the lock is free, so that the thread does not wake only to wait for the lock.
    if (wakeWorker) {
        if (workerRunning_.load(std::memory_order_acquire)) {
            workCv_.notify_all();
        } else {
            std::lock_guard<StateLock> guard(mutex_);
            wakeWorkerLocked();
        }
    }
    if (wakeWaiters) pendingCv_.notify_all();
    return answer;
}

void Simulator::countShardsLocked() {
    for (Shard& s : mutex_.shards()) {
        if (s.requests == 0) continue;
        sequence_ += s.requests;
        s.requests = 0;
        clockSeen_ = true;
    }
}

Answer Simulator::decideLocked(Device& device, const Request& r, const RequestLayout& layout,
                               uint64_t now, uint64_t sequence) {
    if (device.board->retired) return Answer::refused(ERROR_DEVICE_NOT_CONNECTED);
    // A request that reached the driver while another thread closed its device's last handle
    // came after close() ended the device's requests: it ends as they did, and nothing of it
    // stays pending (no one could complete it).
    if (!device.open) return Answer::refused(ERROR_OPERATION_ABORTED);
    Answer faulted = Answer::refused(ERROR_INVALID_FUNCTION);
    if (answerFaultLocked(device, r, layout, now, sequence, &faulted)) return faulted;
    // Only the base devices' discovery requests look at the other boards.
    const std::vector<Board*> boards =
        device.kind == DeviceKind::Base ? discoveryOrderLocked() : std::vector<Board*>{};
    auto plan = std::make_shared<Plan>(handleRequest(
        RequestContext{*this, device, layout, r.code, r.in, r.inSize, r.outSize, now, boards}));
    if (plan->refusal) return Answer::refused(plan->refusal);
    if (plan->start) {
        // The board completes it itself (pacer block I/O), whatever the completion mode.
        const PendingId id = hrx::driver::pendingId(r);
        pending_.emplace(
            id, PendingRecord{id, &device, r.event, Timeline::kNever, sequence, plan->abandon});
        plan->start(id);
        return Answer::pending();
    }

    const CompletionMode mode = completion_[static_cast<std::size_t>(layout.kind)];
    const bool later = mode.how == HRXSIM_COMPLETE_PENDING ||
                       (mode.how == HRXSIM_COMPLETE_NATURAL && plan->pending);
    if (!later) {
        if (plan->step) plan->step(Timeline::kNever);
        const Outcome outcome = plan->finish(now);
        if (outcome.error) return Answer::refused(outcome.error);
        const DWORD size = std::min<DWORD>(static_cast<DWORD>(outcome.reply.size()), r.outSize);
        if (size > 0) std::memcpy(r.out, outcome.reply.data(), size);
        return Answer::done(size);
    }

    const PendingId id = hrx::driver::pendingId(r);
    PendingRecord record{id, &device, r.event, 0, sequence, plan->abandon};
    if (mode.how == HRXSIM_COMPLETE_PENDING) {
        record.due = dueAfter(now, mode.delay);
        timeline_.schedule(record.due, &device, [this, id, plan](uint64_t t) {
            if (plan->step) plan->step(Timeline::kNever);
            completeLocked(id, plan->finish(t), t);
        });
    } else if (plan->step) {
        record.due = dueAfter(now, plan->duration);
        scheduleStepLocked(id, &device, batchedStepLocked(plan->firstStep, now, record.due), plan);
    } else {
        record.due = dueAfter(now, plan->duration);
        record.completion = timeline_.schedule(record.due, &device, [this, id, plan](uint64_t t) {
            completeLocked(id, plan->finish(t), t);
        });
    }
    pending_.emplace(id, std::move(record));
    return Answer::pending();
}

// In real time progressive work (the samples of a block) is carried out in batches, as a
// board's FIFO and its interrupt hand samples over: a step falls no sooner than kBatchNs after
// the one before (counted from when that one was due, so that lateness does not add up), and
// never after the work's end. The samples keep their own times; only the buffer's count grows
// in steps. In virtual time a step falls when it is due: waiting costs nothing there.
uint64_t Simulator::batchedStepLocked(uint64_t next, uint64_t previous, uint64_t end) const {
    if (timeMode_ != HRXSIM_TIME_REAL || next == Timeline::kNever) return next;
    return std::max(next, std::min(previous + kBatchNs, end));
}

void Simulator::scheduleStepLocked(PendingId id, Device* device, uint64_t at,
                                   std::shared_ptr<Plan> plan) {
    timeline_.schedule(at, device, [this, id, device, plan, at](uint64_t t) {
        const uint64_t next = plan->step(std::max(t, stepLimit_));
        const auto found = pending_.find(id);
        const uint64_t end = found == pending_.end() ? t : found->second.due;
        if (next != Timeline::kNever) {
            scheduleStepLocked(id, device, batchedStepLocked(next, at, end), plan);
            return;
        }
        // Work that ran ahead of this event still completes at its own end.
        if (end > t && end != Timeline::kNever) {
            timeline_.schedule(end, device, [this, id, plan](uint64_t now) {
                completeLocked(id, plan->finish(now), now);
            });
        } else {
            completeLocked(id, plan->finish(t), t);
        }
    });
}

// ---- The pacer clock ---------------------------------------------------------------------

void Simulator::pacerEnabled(Board& board) {
    timeline_.cancelOwner(&board.pacer);
    scheduleTickLocked(board);
    wakeWorkerLocked();
}

void Simulator::pacerDisabled(Board& board, uint64_t now) {
    timeline_.cancelOwner(&board.pacer);
    stopPacerWork(board, *this, now);
}

void Simulator::complete(uint64_t id, const Outcome& outcome, uint64_t now) {
    completeLocked(id, outcome, now);
}

int Simulator::startPacerLocked(Board& board, uint16_t counts) {
    if (!board.hasCounters()) return HRXSIM_ERR_NO_DEVICE;
    clockSeen_ = true;
    const uint8_t command[4] = {0x34, static_cast<uint8_t>(counts),
                                static_cast<uint8_t>(counts >> 8), 0};
    if (programCounter(board.counters.data(), 1, command) != HRX_OK) return HRXSIM_ERR_ARGUMENT;
    const uint32_t source = board.kind() == BoardKind::Pio ? 5 : 3;
    return enablePacerInterrupt(*this, board, source, nowLocked()) == HRX_OK ? HRXSIM_OK
                                                                             : HRXSIM_ERR_ARGUMENT;
}

// Tick n falls at enabledAt + n periods, however late the one before it ran: the schedule
// never drifts.
void Simulator::scheduleTickLocked(Board& board) {
    const PacerState& p = board.pacer;
    const uint64_t at = p.enabledAt + (p.ticks + 1) * p.periodNs;
    timeline_.schedule(at, &board.pacer, [this, &board, at](uint64_t now) {
        PacerState& p = board.pacer;
        const auto late = static_cast<int64_t>(now - at);
        if (p.lateness.size() < PacerState::kLatenessKept)
            p.lateness.push_back(late);
        else
            p.lateness[p.ticks % PacerState::kLatenessKept] = late;
        pacerTick(board, *this, now);
        if (board.pacer.enabled) scheduleTickLocked(board);
    });
}

void Simulator::completeLocked(PendingId id, const Outcome& outcome, uint64_t now) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    traceCompletedLocked(it->second.sequence, outcome, now);
    outbox_.push_back({id, outcome.reply, outcome.error, it->second.event});
    pending_.erase(it);
}

// ---- Completions -------------------------------------------------------------------------

void Simulator::flushOutbox() {
    std::lock_guard<BriefMutex> order(deliverMutex_);
    std::vector<Delivery> batch;
    {
        std::lock_guard<StateLock> guard(mutex_);
        batch.swap(outbox_);
    }
    for (const Delivery& d : batch) {
        const bool delivered =
            hrx::driver::completeRequest(d.id, d.reply.empty() ? nullptr : d.reply.data(),
                                         static_cast<DWORD>(d.reply.size()), d.error);
        tellRequestEnded(d.event, delivered);
    }
}

void Simulator::resetSettings() {
    useVirtualTime(HRXSIM_TIME_REAL);
    std::lock_guard<StateLock> guard(mutex_);
    completion_ = {};
    faults_.clear();
    traceOn_ = false;
    // A client's reset ends its own trace too; other clients keep theirs.
    if (auto own = clientTraces_.find(currentRequester()); own != clientTraces_.end()) {
        if (own->second.on) --clientTracesOn_;
        clientTraces_.erase(own);
    }
    settingsChangedLocked();
    trace_.clear();
    traceRequesters_.clear();
    setNoiseSeed(0);
    countShardsLocked();
    clockSeen_ = false;
}

void Simulator::settingsChangedLocked() {
    uint32_t kinds = 0;
    if (!tracingLocked() && faults_.empty()) {
        for (int kind : {HRXSIM_REQ_PORT_READ, HRXSIM_REQ_PORT_WRITE, HRXSIM_REQ_BIT_WRITE}) {
            if (completion_[static_cast<std::size_t>(kind)].how != HRXSIM_COMPLETE_PENDING)
                kinds |= 1u << kind;
        }
    }
    atOnceKinds_ = kinds;
}

// ---- Completion modes and pending requests ----------------------------------------------

int Simulator::setCompletion(int kind, int how, uint64_t delayNs) {
    if (kind < HRXSIM_REQ_ANY || kind >= HRXSIM_REQ_KINDS) return HRXSIM_ERR_ARGUMENT;
    if (how < HRXSIM_COMPLETE_NATURAL || how > HRXSIM_COMPLETE_PENDING) return HRXSIM_ERR_ARGUMENT;
    std::lock_guard<StateLock> guard(mutex_);
    for (int k = 0; k < HRXSIM_REQ_KINDS; ++k)
        if (kind == HRXSIM_REQ_ANY || kind == k)
            completion_[static_cast<std::size_t>(k)] = {how, delayNs};
    settingsChangedLocked();
    return HRXSIM_OK;
}

int Simulator::pendingCount() {
    std::lock_guard<StateLock> guard(mutex_);
    return static_cast<int>(pending_.size());
}

int Simulator::waitPending(int count, uint32_t timeoutMs) {
    std::unique_lock<StateLock> lock(mutex_);
    ++pendingWaiters_;
    const bool reached = pendingCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<int>(pending_.size()) >= count;
    });
    --pendingWaiters_;
    return reached ? HRXSIM_OK : HRXSIM_ERR_TIMEOUT;
}

}  // namespace hrx::sim
