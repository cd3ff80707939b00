// The simulated board driver: devices, request dispatch, completion, time.
#include "simulator.h"

#include <algorithm>
#include <cstring>

#include "hrxdll32.h"
#include "pacer.h"
#include "platform/posix/controls.h"

namespace hrx::sim {

using hrx::posix::Answer;
using hrx::posix::PendingId;
using hrx::posix::Request;
using SteadyClock = std::chrono::steady_clock;

namespace {
// Entries kept in the trace. When it is full the oldest is dropped for each new one, so an index
// given to traceEntry can then come to mean a later request.
constexpr std::size_t kTraceLimit = 65536;
// The platform clock is moved in FILETIME units of 100 ns, while simulated time counts single
// nanoseconds; moveClock converts between them.
constexpr uint64_t kFileTimeUnitNs = 100;
}  // namespace

// The first caller builds the simulator and publishes the default boards inside the static's
// initialiser. Other threads that arrive meanwhile wait for it, so they do not see a simulator
// without its boards. Nothing called from that initialiser may come back through instance().
Simulator& Simulator::instance() {
    // Never destroyed: requests may reach it from other threads until the process ends.
    static Simulator* simulator = [] {
        auto* s = new Simulator();
        s->replaceBoards(defaultBoardSet());
        return s;
    }();
    return *simulator;
}

// The worker is detached because the one instance lives until the process ends. It runs events in
// real time only; in the virtual modes the thread that advances time runs them.
Simulator::Simulator() : anchorSteady_(SteadyClock::now()) {
    worker_ = std::thread([this] { workerLoop(); });
    worker_.detach();
}

// ---- Driver ------------------------------------------------------------------------------

DWORD Simulator::open(void* cookie) {
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = *static_cast<Device*>(cookie);
    // A board that was removed while a device of it was open still exists in retired_, but accepts
    // no new opens.
    if (device.board->retired) return kErrorDeviceNotConnected;
    device.open = true;
    return 0;
}

// Ends the device's requests without queueing a completion for them. When this was the last open
// device of a retired board, the board itself is destroyed here, so `device` and `board` must not
// be used after the erase.
void Simulator::close(void* cookie) {
    std::lock_guard<std::mutex> guard(mutex_);
    Device& device = *static_cast<Device*>(cookie);
    device.open = false;
    // The platform abandons the device's pending requests: nothing more may reach their
    // buffers.
    timeline_.cancelOwner(&device);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.device != &device) {
            ++it;
            continue;
        }
        // Lets the board drop its own hold on the request, such as one a plan's `start` took over,
        // before the record that carries the callback is erased.
        if (it->second.abandon) it->second.abandon();
        it = pending_.erase(it);
    }
    Board* board = device.board;
    if (board->retired && !board->anyDeviceOpen())
        retired_.erase(std::remove_if(retired_.begin(), retired_.end(),
                                      [board](const auto& b) { return b.get() == board; }),
                       retired_.end());
}

// Decides the request under the lock and does everything that calls out or wakes others after it.
// flushOutbox takes mutex_ itself, so calling it inside the block would lock the mutex twice.
Answer Simulator::control(const Request& r) {
    Answer answer = Answer::refused(kErrorInvalidFunction);
    bool completions = false;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        Device& device = *static_cast<Device*>(r.device);
        // Time has now been seen by a program, so a later switch to virtual time has to continue
        // from the current time and not from the fixed origin.
        clockSeen_ = true;
        const int kind = requestKind(device, r.code);
        // This path returns with no flush and no wake-up, which is enough because it neither
        // queues a completion nor leaves a request pending.
        if (answerPortAtOnceLocked(device, r, kind, &answer)) return answer;
        const uint64_t now = nowLocked();
        const uint64_t sequence = ++sequence_;
        if (traceOn_) traceBeginLocked(sequence, device, r, kind, now);
        answer = decideLocked(device, r, kind, now, sequence);
        if (traceOn_) traceAnswerLocked(sequence, answer, r);
        // Noted while the lock is held, so that a request that ended nothing does not pay for
        // taking the delivery lock.
        completions = !outbox_.empty();
    }
    // A request can end others: disabling the pacer ends its transfers.
    if (completions) flushOutbox();
    // A pending request wakes the simulator's thread (and a test waiting for pending requests)
    // once the lock is free, so that the thread does not wake only to wait for the lock.
    if (answer.kind == Answer::kPending) {
        workCv_.notify_all();
        pendingCv_.notify_all();
    }
    return answer;
}

// Port I/O that completes at once, with no trace to write and no fault to match, is answered
// in place: no plan, no allocation, no reading of the clock; the same checks and effects as
// the plan that handlePort would make.
bool Simulator::answerPortAtOnceLocked(Device& device, const Request& r, int kind, Answer* answer) {
    if (kind != HRXSIM_REQ_PORT_READ && kind != HRXSIM_REQ_PORT_WRITE &&
        kind != HRXSIM_REQ_BIT_WRITE)
        return false;
    // Each of these needs the full path: a trace entry to write, a fault that might match, a
    // retired board to refuse, or a completion that has to be delayed. Anything new that
    // decideLocked checks before the plan must be added here too, or port requests would bypass
    // it.
    if (traceOn_ || !faults_.empty() || device.board->retired ||
        completion_[static_cast<std::size_t>(kind)].how == HRXSIM_COMPLETE_PENDING)
        return false;
    DigitalPort* port = portOf(device);
    if (!port) return false;  // an analog output's write goes the plan's way
    // Counted although nothing is traced, so that the sequence numbers cover these requests as
    // well. The count comes after the last `return false`; any earlier and control would count the
    // same request twice.
    ++sequence_;
    const PortTransfer transfer = checkPortTransfer(*port, r.code, r.in, r.inSize, r.outSize);
    if (transfer.refusal) {
        *answer = Answer::refused(transfer.refusal);
        return true;
    }
    uint8_t reply[4];
    DWORD size = 0;
    if (DWORD error = carryOutPortTransfer(*port, transfer, reply, &size)) {
        *answer = Answer::refused(error);
        return true;
    }
    // The caller's reply area may be smaller than the four bytes prepared here, or absent for a
    // bit write; the reply is cut to it.
    size = std::min(size, r.outSize);
    if (size > 0) std::memcpy(r.out, reply, size);
    *answer = Answer::done(size);
    return true;
}

// Turns one request into its answer. The order matters: a retired board refuses first, then an
// injected fault answers without the device being asked, so the board's state stays as it was.
// Only then does the device make a plan, which is refused, handed to the board, run now or
// scheduled. Must be called with mutex_ held.
Answer Simulator::decideLocked(Device& device, const Request& r, int kind, uint64_t now,
                               uint64_t sequence) {
    if (device.board->retired) return Answer::refused(kErrorDeviceNotConnected);
    if (auto fault = takeFaultLocked(kind, device)) {
        if (fault->action == HRXSIM_FAULT_REFUSE) return Answer::refused(fault->value);
        // The injected word goes into the first four bytes and the rest of the reply is zeroed.
        // For a reply of 12 bytes that is the word followed by eight zero bytes.
        const DWORD size = replySize(r.code, r.outSize);
        uint8_t word[4];
        writeLe32(word, fault->value);
        // A request without a reply area (a bit write) has no status word to carry.
        if (size > 0) {
            std::memset(r.out, 0, size);
            std::memcpy(r.out, word, std::min<DWORD>(size, 4));
        }
        return Answer::done(size);
    }
    // Only the base devices' discovery requests look at the other boards.
    const std::vector<Board*> boards =
        device.kind == DeviceKind::Base ? discoveryOrderLocked() : std::vector<Board*>{};
    // The plan is shared because the scheduled callbacks, which have to be copyable, keep it alive
    // after this call. The context and `boards` end with this function, so a plan's callbacks must
    // hold copies of what they need from them and no reference to them.
    auto plan = std::make_shared<Plan>(handleRequest(
        RequestContext{*this, device, r.code, r.in, r.inSize, r.outSize, now, boards}));
    if (plan->refusal) return Answer::refused(plan->refusal);
    if (plan->start) {
        // The board completes it itself (pacer block I/O), whatever the completion mode.
        const PendingId id = hrx::posix::pendingId(r);
        // The record goes in before `start` runs, so that a board which completes the request from
        // within `start` finds it; completeLocked ignores an id it does not know. The due time
        // kNever tells onWait that the end cannot be computed.
        pending_.emplace(
            id, PendingRecord{id, &device, r.event, Timeline::kNever, sequence, plan->abandon});
        plan->start(id);
        return Answer::pending();
    }

    const CompletionMode mode = completion_[static_cast<std::size_t>(kind)];
    // The natural mode follows the plan, the pending mode delays any request, and the remaining
    // mode completes at once even what would naturally take time.
    const bool later = mode.how == HRXSIM_COMPLETE_PENDING ||
                       (mode.how == HRXSIM_COMPLETE_NATURAL && plan->pending);
    if (!later) {
        // With kNever as the limit, progressive work is carried out in one call before `finish`
        // builds the reply from it.
        if (plan->step) plan->step(Timeline::kNever);
        const Outcome outcome = plan->finish(now);
        // A failure found on the spot is reported as a refusal. The same failure in a scheduled
        // request arrives through its completion instead.
        if (outcome.error) return Answer::refused(outcome.error);
        const DWORD size = std::min<DWORD>(static_cast<DWORD>(outcome.reply.size()), r.outSize);
        if (size > 0) std::memcpy(r.out, outcome.reply.data(), size);
        return Answer::done(size);
    }

    const PendingId id = hrx::posix::pendingId(r);
    // The due time 0 is a placeholder that each branch below replaces. onWait relies on it to know
    // how far to run virtual time.
    PendingRecord record{id, &device, r.event, 0, sequence, plan->abandon};
    if (mode.how == HRXSIM_COMPLETE_PENDING) {
        // The chosen delay replaces the plan's own duration. Work and `finish` both run when the
        // event falls due, so the reply reflects the board's state then and not at the time of the
        // request.
        record.due = now + mode.delay;
        timeline_.schedule(record.due, &device, [this, id, plan](uint64_t t) {
            if (plan->step) plan->step(Timeline::kNever);
            completeLocked(id, plan->finish(t), t);
        });
    } else if (plan->step) {
        record.due = now + plan->duration;
        // Steps are scheduled from `firstStep`, while record.due stays the end of the whole
        // request; the last step completes it no earlier than that.
        scheduleStepLocked(id, &device, plan->firstStep, plan);
    } else {
        record.due = now + plan->duration;
        timeline_.schedule(record.due, &device, [this, id, plan](uint64_t t) {
            completeLocked(id, plan->finish(t), t);
        });
    }
    // Stored after scheduling, which is harmless because events run under the same lock and cannot
    // start before this function's caller releases it.
    pending_.emplace(id, std::move(record));
    return Answer::pending();
}

// Runs one portion of progressive work and schedules the next at the time `step` returns. The
// device is the owner of each event, so closing it or retiring its board cancels the chain
// wherever it stands.
void Simulator::scheduleStepLocked(PendingId id, Device* device, uint64_t at,
                                   std::shared_ptr<Plan> plan) {
    timeline_.schedule(at, device, [this, id, device, plan](uint64_t t) {
        // In virtual time runUntil sets stepLimit_ to just before the next event, so one call can
        // do all the work that nothing else could influence. With t = 1000 and a limit of 4999,
        // work due up to 4999 is done now. In real time the limit is 0 and t decides.
        const uint64_t next = plan->step(std::max(t, stepLimit_));
        if (next != Timeline::kNever) {
            scheduleStepLocked(id, device, next, plan);
            return;
        }
        // Work that ran ahead of this event still completes at its own end.
        const auto found = pending_.find(id);
        // For example, work that is finished at t = 1000 for a request due at 5000 gets one more
        // event at 5000, so that the early run does not show in the completion time.
        const uint64_t end = found == pending_.end() ? t : found->second.due;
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
    // Enabling again restarts the schedule; without the cancel the old chain of ticks would go on
    // beside the new one.
    timeline_.cancelOwner(&board.pacer);
    scheduleTickLocked(board);
    // The worker may be asleep until a later event, or with no event at all, and must look at the
    // timeline again.
    workCv_.notify_all();
}

// The scheduled tick is cancelled before the outstanding transfers are ended. Their completions
// land in the outbox through complete(), so the caller has to flush it once the lock is free.
void Simulator::pacerDisabled(Board& board, uint64_t now) {
    timeline_.cancelOwner(&board.pacer);
    stopPacerWork(board, *this, now);
}

void Simulator::complete(uint64_t id, const Outcome& outcome, uint64_t now) {
    completeLocked(id, outcome, now);
}

int Simulator::startPacerLocked(Board& board, uint16_t counts) {
    if (!board.hasCounters()) return HRXSIM_ERR_NO_DEVICE;
    // This reads the clock without passing through control, so it has to mark the time as seen
    // itself.
    clockSeen_ = true;
    // The count is passed low byte first: 1000, which is 0x03E8, gives 0xE8 and then 0x03.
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
    // With enabledAt 1000, a period of 500 and no tick yet, the first falls at 1500; once `ticks`
    // is 1 the next falls at 2000, even if the first ran at 1700.
    const uint64_t at = p.enabledAt + (p.ticks + 1) * p.periodNs;
    timeline_.schedule(at, &board.pacer, [this, &board, at](uint64_t now) {
        PacerState& p = board.pacer;
        const auto late = static_cast<int64_t>(now - at);
        // Lateness is recorded before pacerTick runs. The list grows to kLatenessKept values and
        // is then used as a ring indexed by the tick count, so the newest value replaces the
        // oldest.
        if (p.lateness.size() < PacerState::kLatenessKept)
            p.lateness.push_back(late);
        else
            p.lateness[p.ticks % PacerState::kLatenessKept] = late;
        pacerTick(board, *this, now);
        // The running event has already left the timeline, so a cancel during the tick cannot stop
        // the chain; this check does. The next time is worked out from `ticks` as pacerTick left
        // it.
        if (board.pacer.enabled) scheduleTickLocked(board);
    });
}

// Ends a pending request by moving it from pending_ to the outbox, under the lock; flushOutbox
// delivers it later. An unknown id is ignored, since the request may already have been ended by a
// close or by the removal of its board, and so a request is not completed twice.
void Simulator::completeLocked(PendingId id, const Outcome& outcome, uint64_t now) {
    auto it = pending_.find(id);
    if (it == pending_.end()) return;
    // The entry may be gone, because the trace was cleared or has dropped it; the completion
    // itself does not depend on it. reply_size records the full length even when only the start of
    // the reply fits the entry.
    if (HRXSIM_TRACE_ENTRY* e = traceFindLocked(it->second.sequence)) {
        e->completed = 1;
        e->completed_ns = now;
        e->error = outcome.error;
        e->reply_size = static_cast<uint32_t>(outcome.reply.size());
        std::memcpy(e->reply, outcome.reply.data(),
                    std::min(outcome.reply.size(), sizeof e->reply));
    }
    pending_.erase(it);
    outbox_.push_back({id, outcome.reply, outcome.error});
}

// Takes the first fault that fits, in the order of injection; an empty device name fits any
// device. Each match uses up one count, so a fault injected with count 3 answers three matching
// requests and then disappears. The copy is made first because the erase destroys the original.
std::optional<Simulator::Fault> Simulator::takeFaultLocked(int kind, const Device& device) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != HRXSIM_REQ_ANY && it->kind != kind) continue;
        if (!it->device.empty() && it->device != device.shortName) continue;
        Fault fault = *it;
        if (--it->remaining == 0) faults_.erase(it);
        return fault;
    }
    return std::nullopt;
}

// boards_ is kept sorted by insertSorted, so discovery sees boards by kind and then by number,
// whatever order they were added in.
std::vector<Board*> Simulator::discoveryOrderLocked() const {
    std::vector<Board*> boards;
    boards.reserve(boards_.size());
    for (const auto& b : boards_) boards.push_back(b.get());
    return boards;
}

// ---- Completions -------------------------------------------------------------------------

void Simulator::flushOutbox() {
    // Held over both the swap and the calls, so that two threads cannot deliver their batches in
    // the wrong order. It is taken before mutex_, so a thread must not call this while holding
    // mutex_. The platform is called with mutex_ free, which lets other requests proceed
    // meanwhile.
    std::lock_guard<std::mutex> order(deliverMutex_);
    std::vector<Delivery> batch;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        batch.swap(outbox_);
    }
    for (const Delivery& d : batch)
        hrx::posix::completeRequest(d.id, d.reply.empty() ? nullptr : d.reply.data(),
                                    static_cast<DWORD>(d.reply.size()), d.error);
}

// Runs due events in real time, one per pass. Each wait is followed by a fresh look at the mode
// and the timeline, so a spurious wake-up or a new earlier event needs no special handling.
void Simulator::workerLoop() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // In the virtual modes the worker sleeps even if events are scheduled; switchClock wakes
        // it on a change of mode.
        if (timeMode_ != HRXSIM_TIME_REAL || timeline_.empty()) {
            workCv_.wait(lock);
            continue;
        }
        const uint64_t now = nowLocked();
        const uint64_t next = timeline_.nextTime();
        if (next > now) {
            workCv_.wait_for(lock, std::chrono::nanoseconds(next - now));
            continue;
        }
        // The action gets the actual time and not the time it was scheduled for, which is how a
        // late pacer tick can measure its lateness.
        if (auto event = timeline_.popDue(now)) event->action(now);
        // Completions go out after each event and not after a run of them, with the lock released
        // for flushOutbox.
        if (!outbox_.empty()) {
            lock.unlock();
            flushOutbox();
            lock.lock();
        }
    }
}

// ---- Board set ---------------------------------------------------------------------------

void Simulator::retireLocked(std::unique_ptr<Board> board, std::vector<std::string>& withdrawn) {
    // Cuts everything that could still reach the board before it may be destroyed: port wiring,
    // analog wiring, scheduled events and pending requests. The caller has already taken it out of
    // boards_, and must flush the outbox and withdraw the returned names after releasing the lock.
    Board* b = board.get();
    b->retired = true;
    for (auto* group : {&b->ports8255, &b->isolatedPorts, &b->relayGroups})
        for (DigitalPort& p : *group) p.disconnect();
    // An input of another board may take its signal from one of this board's outputs. The pointer
    // comparison finds those, and the input goes back to a default signal so that it is not left
    // pointing into a freed board.
    for (const auto& other : boards_)
        if (other)
            for (Signal& s : other->signals)
                if (s.source && s.source >= b->outputs.data() &&
                    s.source < b->outputs.data() + kAnalogOutputs)
                    s = Signal{};
    timeline_.cancelOwner(b);
    timeline_.cancelOwner(&b->pacer);
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->second.device->board != b) {
            ++it;
            continue;
        }
        // Dropping the pending record alone would not be enough: the scheduled event would still
        // run the plan's work and `finish` on the device before completeLocked found the id
        // missing.
        timeline_.cancelOwner(it->second.device);
        if (HRXSIM_TRACE_ENTRY* e = traceFindLocked(it->second.sequence)) {
            e->completed = 1;
            e->error = kErrorDeviceNotConnected;
        }
        outbox_.push_back({it->first, {}, kErrorDeviceNotConnected});
        it = pending_.erase(it);
    }
    for (const auto& d : b->devices()) withdrawn.push_back(d->path);
    // Open handles still refer to the board's devices, so it is kept until close() sees the last
    // of them closed. With none open, it is destroyed when this function returns.
    if (b->anyDeviceOpen()) retired_.push_back(std::move(board));
}

// Called with configMutex_ held and mutex_ free. Requests ended by a retirement are answered
// first. Old names are withdrawn before new ones are published, because a replacement board can
// have the same device paths. configMutex_ also keeps the published Device pointers valid, as no
// other thread can remove their boards meanwhile.
void Simulator::publish(const std::vector<std::string>& withdrawn,
                        const std::vector<std::pair<std::string, Device*>>& published) {
    flushOutbox();
    for (const std::string& name : withdrawn) hrx::posix::withdrawDevice(name.c_str());
    for (const auto& [name, device] : published)
        hrx::posix::publishDevice(name.c_str(), this, device);
}

namespace {

bool before(const Board& a, const Board& b) {
    return a.kind() != b.kind() ? a.kind() < b.kind() : a.number() < b.number();
}

void insertSorted(std::vector<std::unique_ptr<Board>>& boards, std::unique_ptr<Board> board) {
    // The new board goes before the first one that sorts after it, or at the end. Adding number 1
    // to boards 0 and 2 of the same kind puts it between them.
    auto at = std::find_if(boards.begin(), boards.end(),
                           [&](const auto& other) { return before(*board, *other); });
    boards.insert(at, std::move(board));
}

bool validEntry(const BoardEntry& s) {
    return s.number >= 0 && s.number <= kMaxBoardNumber;
}

}  // namespace

int Simulator::replaceBoards(const std::vector<BoardEntry>& entries) {
    // The whole list is checked before anything changes, so a bad entry leaves the present boards
    // untouched. Two entries clash if they share kind and number, or the serial number even across
    // kinds.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!validEntry(entries[i])) return HRXSIM_ERR_ARGUMENT;
        for (std::size_t j = 0; j < i; ++j)
            if ((entries[i].kind == entries[j].kind && entries[i].number == entries[j].number) ||
                entries[i].serial == entries[j].serial)
                return HRXSIM_ERR_EXISTS;
    }
    // Taken before mutex_ and held through publish, so that changes to the board set and to the
    // published names happen in the same order.
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::string> withdrawn;
    std::vector<std::pair<std::string, Device*>> published;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<std::unique_ptr<Board>> old;
        // boards_ is emptied first, so the old boards are retired while none of them is in the
        // list any more.
        old.swap(boards_);
        for (auto& b : old) retireLocked(std::move(b), withdrawn);
        for (const BoardEntry& s : entries) {
            auto board = std::make_unique<Board>(s.kind, s.number, s.serial, s.info);
            for (const auto& d : board->devices()) published.emplace_back(d->path, d.get());
            insertSorted(boards_, std::move(board));
        }
    }
    publish(withdrawn, published);
    return HRXSIM_OK;
}

int Simulator::addBoard(const BoardEntry& entry) {
    if (!validEntry(entry)) return HRXSIM_ERR_ARGUMENT;
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::pair<std::string, Device*>> published;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The same uniqueness rule as in replaceBoards, here against the installed boards; retired
        // boards do not count, so a removed board's number and serial can be used again at once.
        for (const auto& b : boards_)
            if ((b->kind() == entry.kind && b->number() == entry.number) ||
                b->serial() == entry.serial)
                return HRXSIM_ERR_EXISTS;
        auto board = std::make_unique<Board>(entry.kind, entry.number, entry.serial, entry.info);
        for (const auto& d : board->devices()) published.emplace_back(d->path, d.get());
        insertSorted(boards_, std::move(board));
    }
    publish({}, published);
    return HRXSIM_OK;
}

int Simulator::removeBoard(BoardKind kind, int number) {
    std::lock_guard<std::mutex> config(configMutex_);
    std::vector<std::string> withdrawn;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        auto it = std::find_if(boards_.begin(), boards_.end(), [&](const auto& b) {
            return b->kind() == kind && b->number() == number;
        });
        if (it == boards_.end()) return HRXSIM_ERR_NO_BOARD;
        // Moved out and erased before retiring, because retireLocked walks boards_ and expects to
        // find only the other boards there.
        std::unique_ptr<Board> board = std::move(*it);
        boards_.erase(it);
        retireLocked(std::move(board), withdrawn);
    }
    publish(withdrawn, {});
    return HRXSIM_OK;
}

std::vector<BoardEntry> Simulator::boardEntries() {
    std::lock_guard<std::mutex> guard(mutex_);
    std::vector<BoardEntry> entries;
    for (const auto& b : boards_)
        entries.push_back({b->kind(), b->number(), b->serial(), b->info()});
    return entries;
}

void Simulator::resetSettings() {
    // Done before the lock is taken, since it takes advanceMutex_ and mutex_ itself, and in that
    // order.
    useVirtualTime(HRXSIM_TIME_REAL);
    std::lock_guard<std::mutex> guard(mutex_);
    completion_ = {};
    faults_.clear();
    traceOn_ = false;
    trace_.clear();
    setNoiseSeed(0);
    // Cleared after the switch above, which sets it. The next switch to virtual time can then
    // start at the fixed origin again, provided nothing is scheduled or pending.
    clockSeen_ = false;
}

Board* Simulator::findBoardLocked(const std::string& name) {
    const auto parsed = parseName(name);
    // A name with a suffix denotes a device, not a board; findDeviceLocked is the counterpart and
    // demands the suffix.
    if (!parsed || !parsed->suffix.empty()) return nullptr;
    for (const auto& b : boards_)
        if (b->kind() == parsed->kind && b->number() == parsed->number) return b.get();
    return nullptr;
}

Device* Simulator::findDeviceLocked(const std::string& name) {
    const auto parsed = parseName(name);
    if (!parsed || parsed->suffix.empty()) return nullptr;
    for (const auto& b : boards_)
        if (b->kind() == parsed->kind && b->number() == parsed->number)
            return b->findDevice(parsed->suffix);
    return nullptr;
}

// ---- Completion modes, faults, trace ----------------------------------------------------

int Simulator::setCompletion(int kind, int how, uint64_t delayNs) {
    if (kind < HRXSIM_REQ_ANY || kind >= HRXSIM_REQ_KINDS) return HRXSIM_ERR_ARGUMENT;
    if (how < HRXSIM_COMPLETE_NATURAL || how > HRXSIM_COMPLETE_PENDING) return HRXSIM_ERR_ARGUMENT;
    std::lock_guard<std::mutex> guard(mutex_);
    // The mode applies to requests decided from now on; those already pending keep their schedule.
    // The delay is used only by the pending mode.
    for (int k = 0; k < HRXSIM_REQ_KINDS; ++k)
        if (kind == HRXSIM_REQ_ANY || kind == k)
            completion_[static_cast<std::size_t>(k)] = {how, delayNs};
    return HRXSIM_OK;
}

int Simulator::injectFault(int kind, const std::string& device, int action, uint32_t value,
                           uint32_t count) {
    // A count of 0 must be kept out: takeFaultLocked decrements before it compares, so 0 would
    // wrap and the fault would stay for some four billion requests.
    if (kind < HRXSIM_REQ_ANY || kind >= HRXSIM_REQ_KINDS || count == 0) return HRXSIM_ERR_ARGUMENT;
    if (action != HRXSIM_FAULT_REFUSE && action != HRXSIM_FAULT_STATUS) return HRXSIM_ERR_ARGUMENT;
    // An OS error of 0 means success, so it cannot serve as a refusal.
    if (action == HRXSIM_FAULT_REFUSE && value == 0) return HRXSIM_ERR_ARGUMENT;
    std::string shortName;
    if (!device.empty()) {
        const auto parsed = parseName(device);
        if (!parsed || parsed->suffix.empty()) return HRXSIM_ERR_NO_DEVICE;
        // Stored in the same short form that devices carry, because takeFaultLocked compares plain
        // strings. The board need not be installed, so a fault can be set up before it is added.
        shortName = shortDeviceName(parsed->kind, parsed->number, parsed->suffix);
    }
    std::lock_guard<std::mutex> guard(mutex_);
    faults_.push_back({kind, shortName, action, value, count});
    return HRXSIM_OK;
}

void Simulator::clearFaults() {
    std::lock_guard<std::mutex> guard(mutex_);
    faults_.clear();
}

void Simulator::setTrace(bool on) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Turning the trace off keeps its entries, and a traced request that is still pending gets its
    // completion recorded all the same.
    traceOn_ = on;
}

void Simulator::clearTrace() {
    std::lock_guard<std::mutex> guard(mutex_);
    trace_.clear();
}

int Simulator::traceCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(trace_.size());
}

bool Simulator::traceEntry(int index, HRXSIM_TRACE_ENTRY* entry) {
    std::lock_guard<std::mutex> guard(mutex_);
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
    // Only the start of a long request is kept, while in_size tells its real length.
    if (r.in) std::memcpy(e.in, r.in, std::min<std::size_t>(r.inSize, sizeof e.in));
    e.out_size = r.outSize;
    // Removed from the front only, which keeps the sequence numbers ascending as traceFindLocked
    // needs.
    if (trace_.size() == kTraceLimit) trace_.pop_front();
    trace_.push_back(e);
}

void Simulator::traceAnswerLocked(uint64_t sequence, const Answer& a, const Request& r) {
    HRXSIM_TRACE_ENTRY* e = traceFindLocked(sequence);
    // The entry can be missing; the answer to the caller is unaffected.
    if (!e) return;
    switch (a.kind) {
        case Answer::kDone:
            e->outcome = HRXSIM_OUTCOME_DONE;
            e->completed = 1;
            // A request answered on the spot counts as completed at the time it arrived. For a
            // pending one these fields are filled in by completeLocked.
            e->completed_ns = e->time_ns;
            e->reply_size = a.bytes;
            if (r.out)
                std::memcpy(e->reply, r.out, std::min<std::size_t>(a.bytes, sizeof e->reply));
            break;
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
    if (trace_.empty() || sequence < trace_.front().sequence) return nullptr;
    // Entries of successive requests have successive numbers, so the distance from the front is
    // the index: with 100 at the front, 102 is at index 2. The comparison that follows prevents
    // another request's entry from being returned.
    const uint64_t index = sequence - trace_.front().sequence;
    if (index >= trace_.size() || trace_[index].sequence != sequence) return nullptr;
    return &trace_[index];
}

int Simulator::pendingCount() {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(pending_.size());
}

int Simulator::waitPending(int count, uint32_t timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition is also checked before waiting, so a count already reached returns at once.
    // control signals pendingCv_ after a request has become pending.
    const bool reached = pendingCv_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return static_cast<int>(pending_.size()) >= count;
    });
    return reached ? HRXSIM_OK : HRXSIM_ERR_TIMEOUT;
}

// ---- Time --------------------------------------------------------------------------------

uint64_t Simulator::nowLocked() const {
    // Virtual time stands still until runUntil moves it. Real time is the simulated time at the
    // last switch plus the steady time elapsed since: an anchor of 5,000,000 ns and 2 ms elapsed
    // give 7,000,000 ns.
    if (timeMode_ != HRXSIM_TIME_REAL) return virtualNow_;
    const auto elapsed = SteadyClock::now() - anchorSteady_;
    return anchorSim_ + static_cast<uint64_t>(
                            std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
}

uint64_t Simulator::now() {
    std::lock_guard<std::mutex> guard(mutex_);
    return nowLocked();
}

int Simulator::useVirtualTime(int mode) {
    if (mode < HRXSIM_TIME_REAL || mode > HRXSIM_TIME_VIRTUAL_AUTO) return HRXSIM_ERR_ARGUMENT;
    // The hook is changed before the advance lock is taken: a hook that runs holds the
    // platform's hook lock and may be waiting for the advance lock.
    if (mode == HRXSIM_TIME_VIRTUAL_AUTO) {
        waitHookSet_ = true;
        hrx::posix::setWaitHook(&Simulator::waitHook, this);
    } else {
        removeWaitHook();
    }
    return switchClock(mode);
}

void Simulator::removeWaitHook() {
    // Only the simulator's own hook is removed; a test driver's stays.
    if (waitHookSet_.exchange(false)) hrx::posix::setWaitHook(nullptr, nullptr);
}

int Simulator::switchClock(int mode) {
    // Held for the whole switch, so that the mode cannot change under a runUntil in progress and
    // the clock is frozen or released in step with the mode.
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    int previous;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        previous = timeMode_;
        if (previous == mode) return HRXSIM_OK;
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
            // Both branches carry on from t, so simulated time does not jump when the mode
            // changes.
            anchorSim_ = t;
            anchorSteady_ = SteadyClock::now();
        } else {
            virtualNow_ = t;
        }
        // From here the platform clock is moved by differences from this position. Between the two
        // virtual modes it keeps its value, and the clock stays frozen.
        if (previous == HRXSIM_TIME_REAL) clockSimPosition_ = t;
        workCv_.notify_all();
    }
    if (previous == HRXSIM_TIME_REAL) hrx::posix::freezeClock(true);
    if (mode == HRXSIM_TIME_REAL) hrx::posix::freezeClock(false);
    return HRXSIM_OK;
}

int Simulator::advance(uint64_t ns) {
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    uint64_t target;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (timeMode_ == HRXSIM_TIME_REAL) return HRXSIM_ERR_STATE;
        // Worked out under advanceMutex_, so concurrent calls add up: 1000 and 500 move time by
        // 1500 in total, whichever comes first.
        target = virtualNow_ + ns;
    }
    runUntil(target);
    return HRXSIM_OK;
}

// Runs the events due up to `target` in order, then sets the time to it. Events that an action
// schedules within the range are run as well. The caller must hold advanceMutex_, which also
// guards clockSimPosition_; mutex_ is taken anew for each event so that completions can be
// delivered in between.
void Simulator::runUntil(uint64_t target) {
    for (;;) {
        bool ran = false;
        uint64_t reached;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            if (timeMode_ == HRXSIM_TIME_REAL) return;
            if (auto event = timeline_.popDue(target)) {
                // An event scheduled for a time already past runs at the present time; virtual
                // time does not go back.
                virtualNow_ = std::max(virtualNow_, event->at);
                const uint64_t next = timeline_.nextTime();
                // With a target of 9000 and the next event at 5000, progressive work may run ahead
                // to 4999, since nothing can change the boards before then. With no further event
                // it may run to the target.
                stepLimit_ = next == Timeline::kNever ? target : std::min(target, next - 1);
                event->action(virtualNow_);
                stepLimit_ = 0;
                ran = true;
            } else {
                virtualNow_ = std::max(virtualNow_, target);
            }
            reached = virtualNow_;
        }
        // The clock is moved before the completions go out, so a program woken by one already
        // reads the time at which it happened.
        moveClock(reached);
        flushOutbox();
        if (!ran) return;
    }
}

void Simulator::moveClock(uint64_t to) {
    if (to <= clockSimPosition_) return;
    // Each position is divided on its own, so fractions are not lost over many small moves. Going
    // from 0 to 60 to 120 ns advances by 0 and then by 1 unit; dividing each 60 ns step would give
    // 0 both times.
    const int64_t units = static_cast<int64_t>(to / kFileTimeUnitNs) -
                          static_cast<int64_t>(clockSimPosition_ / kFileTimeUnitNs);
    clockSimPosition_ = to;
    if (units != 0) hrx::posix::advanceClock(units);
}

void Simulator::waitHook(HANDLE handle, void* context) {
    static_cast<Simulator*>(context)->onWait(handle);
}

void Simulator::onWait(HANDLE handle) {
    // A request without an event has a null handle in its record, which a null here would match.
    if (!handle) return;
    std::lock_guard<std::mutex> advancing(advanceMutex_);
    uint64_t due = Timeline::kNever;
    std::optional<PendingId> unscheduled;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (timeMode_ != HRXSIM_TIME_VIRTUAL_AUTO) return;
        // Several pending requests can share the event. The earliest known due time wins, as that
        // completion comes first: with 3000 and 5000, time runs to 3000. A request without a known
        // end matters only if no other has one.
        for (const auto& [id, record] : pending_) {
            if (record.event != handle) continue;
            if (record.due == Timeline::kNever)
                unscheduled = id;
            else
                due = std::min(due, record.due);
        }
        // An overdue request must not set a target in the past.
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
    for (int n = 0; n < kEventLimit; ++n) {
        uint64_t next;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Checked before each pass: the request may have completed in the last one, or have
            // been ended by a close or by the removal of its board.
            if (timeMode_ != HRXSIM_TIME_VIRTUAL_AUTO || pending_.count(id) == 0) return;
            next = timeline_.nextTime();
            if (next == Timeline::kNever) return;
            next = std::max(next, virtualNow_);
        }
        // Time moves only to the next event, and everything due at that moment runs. The loop then
        // looks again, so time does not pass the event that completes the request.
        runUntil(next);
    }
}

}  // namespace hrx::sim
