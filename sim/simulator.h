// The simulated board driver: publishes the devices of the installed boards in the POSIX
// device namespace, answers their control requests, completes pending requests from its own
// thread (real time) or as virtual time is advanced, and carries the settings of the control
// interface (completion modes, faults, trace, clock). Its parts: dispatch.cpp (requests in,
// completions out), installed_boards.cpp, faults.cpp, trace.cpp, timeline.cpp (the schedule,
// real and virtual time); the boards' answers are in requests.h.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "board_set.h"
#include "hrxsim.h"
#include "locks.h"
#include "platform/driver.h"
#include "requests.h"
#include "timeline.h"

namespace hrx::sim {

class Simulator final : public hrx::driver::Driver,
                        private Engine,
                        private hrx::driver::DriverThread {
public:
    // The one simulator of the process, made with the default board set on first use.
    static Simulator& instance();

    DWORD open(void* device) override;
    void close(void* device) override;
    // Every answer writes its reply alone, and only when it is given at once.
    bool answersInPlace() const override { return true; }
    hrx::driver::Answer control(const hrx::driver::Request& request) override;
    // In automatic virtual time, a caller waiting on a request's event runs time on to its
    // completion.
    void callerWaits(HANDLE event) override;
    // In real time also: a caller that waits long enough for a request about to complete
    // completes it itself (attendInRealTime).
    void callerWaitsFor(HANDLE event, DWORD milliseconds) override;

    // ---- Board set (HRXSIM_ results) ----
    int replaceBoards(const std::vector<BoardEntry>& entries);
    int addBoard(const BoardEntry& entry);
    int removeBoard(BoardKind kind, int number);
    std::vector<BoardEntry> boardEntries();
    // What drives the installed boards' inputs, one line each: input lines that are not 0
    // ("PIO0_550B lines 0x5A"), wires ("PIO0_550A wired to PIO0_550B", "ADC0:3 wired to
    // ADC0_AO00") and signals that are not 0 V ("ADC0:3 sine 2.5 V, 50 Hz, offset 0 V").
    std::vector<std::string> describeInputs();
    // Everything but the boards back to the state after loading: real time, natural
    // completion, no faults, trace off and empty, noise seed 0, the next virtual time from
    // the origin.
    void resetSettings();

    // ---- Access for the control interface: `f` runs with the simulator's lock held ----
    template <typename F>
    auto withLock(F&& f) {
        std::lock_guard<StateLock> guard(mutex_);
        return f();
    }
    Board* findBoardLocked(const std::string& name);
    Device* findDeviceLocked(const std::string& name);
    uint64_t nowLocked() const;

    // ---- Completion, faults, trace ----
    int setCompletion(int kind, int how, uint64_t delayNs);
    int injectFault(int kind, const std::string& device, int action, uint32_t value,
                    uint32_t count);
    void clearFaults();
    // The trace of the requests: the process's own (requester 0), or, from a thread that
    // passes on a client's calls (requester.h), that client's trace of its own requests, kept
    // apart from the process's until the client goes (forgetRequester).
    void setTrace(bool on);
    bool traceOn();
    void clearTrace();
    int traceCount();
    bool traceEntry(int index, HRXSIM_TRACE_ENTRY* entry);
    uint32_t traceRequester(uint64_t sequence);
    void forgetRequester(uint32_t client);
    int pendingCount();
    int waitPending(int count, uint32_t timeoutMs);

    // ---- Pacer ----
    // hrxsim_start_pacer: counter 1 as a one-stage rate generator of `counts`, and the enable
    // request with the board's source word.
    int startPacerLocked(Board& board, uint16_t counts);

    // ---- Time ----
    int useVirtualTime(int mode);
    int timeMode();
    int advance(uint64_t ns);
    uint64_t now();

private:
    Simulator();

    struct PendingRecord {
        hrx::driver::PendingId id;
        Device* device;
        HANDLE event;
        uint64_t due;  // when it completes, Timeline::kNever when not known
        uint64_t sequence;
        std::function<void(uint64_t now)> abandon;
        // The timeline's event that completes it, which a waiting caller may carry out
        // (attendInRealTime); 0: none such.
        Timeline::EventId completion = 0;
    };
    struct Delivery {
        hrx::driver::PendingId id;
        Bytes reply;
        DWORD error;
        HANDLE event;  // the request's, for whoever is told when requests end (requester.h)
    };
    struct Fault {
        int kind;
        std::string device;  // short name, empty for any
        int action;
        uint32_t value;
        uint32_t remaining;
    };
    struct CompletionMode {
        int how = HRXSIM_COMPLETE_NATURAL;
        uint64_t delay = 0;
    };

    // Engine: what the boards ask of the simulator.
    void pacerEnabled(Board& board) override;
    void pacerDisabled(Board& board, uint64_t now) override;
    void complete(uint64_t id, const Outcome& outcome, uint64_t now) override;
    void scheduleTickLocked(Board& board);

    // Dispatch.
    // A request that needs more than its board's shard: under the lock over everything.
    hrx::driver::Answer decide(Device& device, const hrx::driver::Request& r);
    void countShardsLocked();
    // A port read, write or bit write (`code`, of request kind `kind`): answered at once under
    // the board's shard when it can be, else decided.
    template <DWORD code, int kind>
    hrx::driver::Answer portRequest(Device& device, const hrx::driver::Request& r);
    template <DWORD code, int kind>
    hrx::driver::Answer portRequestAfterWait(Device& device, const hrx::driver::Request& r);
    // With the shard's lock held, which it releases.
    template <DWORD code, int kind>
    hrx::driver::Answer portRequestLocked(Device& device, const hrx::driver::Request& r,
                                          Shard& shard);
    // Recomputes atOnceKinds_ after a change of the trace, the faults or the completion modes.
    void settingsChangedLocked();
    hrx::driver::Answer decideLocked(Device& device, const hrx::driver::Request& r,
                                     const RequestLayout& layout, uint64_t now, uint64_t sequence);
    static constexpr uint64_t kBatchNs = 1'000'000;
    uint64_t batchedStepLocked(uint64_t next, uint64_t previous, uint64_t end) const;
    void scheduleStepLocked(hrx::driver::PendingId id, Device* device, uint64_t at,
                            std::shared_ptr<Plan> plan);
    void completeLocked(hrx::driver::PendingId id, const Outcome& outcome, uint64_t now);
    void flushOutbox();

    // The installed board set.
    void retireLocked(std::unique_ptr<Board> board, std::vector<std::string>& withdrawn);
    std::vector<Board*> discoveryOrderLocked() const;
    void publish(const std::vector<std::string>& withdrawn,
                 const std::vector<std::pair<std::string, Device*>>& published);

    // Faults: the next matching fault taken, and the request answered by it.
    std::optional<Fault> takeFaultLocked(int kind, const Device& device);
    bool answerFaultLocked(Device& device, const hrx::driver::Request& r,
                           const RequestLayout& layout, uint64_t now, uint64_t sequence,
                           hrx::driver::Answer* answer);

    // The trace.
    void traceBeginLocked(uint64_t sequence, const Device& device, const hrx::driver::Request& r,
                          int kind, uint64_t now);
    void traceAnswerLocked(uint64_t sequence, const hrx::driver::Answer& a,
                           const hrx::driver::Request& r);
    static void traceAnswerOne(HRXSIM_TRACE_ENTRY* e, const hrx::driver::Answer& a,
                               const hrx::driver::Request& r);
    void traceCompletedLocked(uint64_t sequence, const Outcome& outcome, uint64_t now);
    // It ended without its board completing it: `error` ERROR_DEVICE_NOT_CONNECTED (the board
    // was removed) or ERROR_OPERATION_ABORTED (its device was closed).
    void traceEndedLocked(uint64_t sequence, DWORD error, uint64_t now);
    HRXSIM_TRACE_ENTRY* traceFindLocked(uint64_t sequence);  // in trace_
    // Whether any trace takes requests now.
    bool tracingLocked() const { return traceOn_ || clientTracesOn_ > 0; }
    // `f(entry)` for the entry of `sequence` in every trace that holds it.
    template <typename F>
    void forTracedLocked(uint64_t sequence, F&& f);
    // The trace the calling thread's requester reads and switches.
    std::deque<HRXSIM_TRACE_ENTRY>& callersTraceLocked();

    // Time (the timeline's file).
    // The simulator's thread (DriverThread): carries out what falls due in real time. Started
    // with the first work it has, it runs until the platform ends it.
    void run() override;
    // A caller waiting (for at most `milliseconds`) for a request due within kAttendNs
    // completes it itself.
    bool attendInRealTime(HANDLE handle, DWORD milliseconds);
    static constexpr uint64_t kAttendNs = 200'000;
    static constexpr std::chrono::microseconds kAttendSleepMargin{80};
    void wake() override;
    // Work was scheduled: wakes the thread, and starts it first if it does not run.
    void wakeWorkerLocked();
    // Virtual time, advanceMutex_ held; false when interrupted first (requester.h).
    bool runUntil(uint64_t target);
    void moveClock(uint64_t to);                        // advanceMutex_ held
    void runUntilCompleted(hrx::driver::PendingId id);  // advanceMutex_ held
    void stopHearingOfWaits();
    int switchClock(int mode);

    std::mutex configMutex_;   // board-set changes, one at a time
    std::mutex advanceMutex_;  // virtual-time advances and clock changes, one at a time
    BriefMutex deliverMutex_;  // completions reach the platform in order
    StateLock mutex_;          // all state below; never held while calling the platform
    std::condition_variable_any workCv_;
    std::condition_variable_any pendingCv_;

    std::vector<std::unique_ptr<Board>> boards_;   // installed, in discovery order
    std::vector<std::unique_ptr<Board>> retired_;  // removed, handles still open
    Timeline timeline_;
    std::map<hrx::driver::PendingId, PendingRecord> pending_;
    std::vector<Delivery> outbox_;
    std::vector<Fault> faults_;
    std::array<CompletionMode, HRXSIM_REQ_KINDS> completion_{};
    bool traceOn_ = false;
    // The kinds of port request (bits 1 << HRXSIM_REQ_...) that a port answers at once under
    // its board's shard: while the trace is off, no fault is armed and the kind's completion
    // mode is not "pending".
    uint32_t atOnceKinds_ = ~0u;
    std::deque<HRXSIM_TRACE_ENTRY> trace_;
    std::deque<uint32_t> traceRequesters_;  // the client of each entry of trace_ (requester.h)
    struct ClientTrace {
        bool on = false;
        std::deque<HRXSIM_TRACE_ENTRY> entries;
    };
    std::map<uint32_t, ClientTrace> clientTraces_;  // by requester
    int clientTracesOn_ = 0;
    uint64_t sequence_ = 0;
    // A request has reached the boards, or virtual time has run, since loading or the last
    // reset: from then on time never goes back. The requests answered under a shard's lock
    // alone count in the shards until countShardsLocked adds them here.
    bool clockSeen_ = false;

    int timeMode_ = HRXSIM_TIME_REAL;
    uint64_t virtualNow_ = 0;
    // How far progressive work (the samples of a block) may run ahead of the event that
    // started it while advancing virtual time: up to the target or the next other event,
    // since nothing else happens in between. 0 outside an advance.
    uint64_t stepLimit_ = 0;
    uint64_t anchorSim_ = 0;
    std::chrono::steady_clock::time_point anchorSteady_;
    uint64_t clockSimPosition_ = 0;  // simulator time the lent clock stands for

    // The system time while the boards run in virtual time, lent to the platform: it starts
    // where the platform's time stood and moves only with virtual time.
    class VirtualClock final : public hrx::driver::Clock {
    public:
        void start(uint64_t fileTime) { fileTime_.store(fileTime, std::memory_order_release); }
        void advance(int64_t units) {
            fileTime_.fetch_add(static_cast<uint64_t>(units), std::memory_order_acq_rel);
        }
        uint64_t fileTimeNow() override { return fileTime_.load(std::memory_order_acquire); }

    private:
        std::atomic<uint64_t> fileTime_{0};
    };
    VirtualClock clock_;

    // When the thread wakes by itself (it sleeps until then; Timeline::kNever: until woken, or
    // it does not run; 0: awake): work scheduled later needs no wake-up.
    uint64_t workerWakesAt_ = Timeline::kNever;
    int pendingWaiters_ = 0;  // threads in waitPending

    std::atomic<bool> hearsOfWaits_{false};
    // The thread runs (set under mutex_; read without it where a miss only costs the lock).
    std::atomic<bool> workerRunning_{false};
};

}  // namespace hrx::sim
