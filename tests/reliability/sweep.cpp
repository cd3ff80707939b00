// The runner of the fault sweep: one run of a scenario with at most one fault, the checks of
// every step's code, and the documented clean-up with its count of what is left alive.
#include "reliability/sweep.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <set>
#include <sstream>

#include "hrxsim.h"
#include "support/os_harness.h"

namespace hrx::reliability {
namespace {

using hrx::harness::OsCall;
using hrx::test::Bytes;
using hrx::test::Reply;
using hrx::test::ScriptedDriver;

bool inTable(int32_t code) {
    return (code >= 0 && code <= 130) || code == 200 || (code >= 300 && code <= 303) ||
           (code >= 401 && code <= 406);
}

const char* osCallName(int call) {
    static const char* const kNames[] = {
        "CreateFileA",  "DeviceIoControl", "CloseHandle",
        "CreateEventA", "ResetEvent",      "WaitForSingleObject",
        "GetLastError", "GetVersionExA",   "GetSystemTimeAsFileTime"};
    return call >= 0 && call < hrx::harness::kOsCallCount ? kNames[call] : "?";
}

// An OS call whose failure the library cannot carry on from: a step in which one failed never
// reports success. A failed close, a wrong last error or a repeated clock reading can be
// carried on from.
bool failureMustShow(int call, const Step& step) {
    switch (static_cast<OsCall>(call)) {
        case OsCall::CreateFileA:
            return !step.fallsBackOnOpen;
        case OsCall::DeviceIoControl:
        case OsCall::CreateEventA:
        case OsCall::ResetEvent:
        case OsCall::WaitForSingleObject:
        case OsCall::GetVersionExA:
            return true;
        default:
            return false;
    }
}

Bytes zeros() {
    return Bytes(32, 0);  // more than any reply: the platform copies what fits
}

Reply variantReply(Variant variant) {
    switch (variant) {
        case Variant::kRefused:
            return Reply::refuse(ERROR_GEN_FAILURE);
        case Variant::kNotMapped:
            return Reply::refuse(ERROR_GENERIC_NOT_MAPPED);
        case Variant::kStatusWord: {
            Bytes bytes = zeros();
            const Bytes word = hrx::test::le32(static_cast<uint32_t>(kDriverStatus));
            std::copy(word.begin(), word.end(), bytes.begin());
            return Reply::now(bytes);
        }
        case Variant::kPendingOnWait:
            return Reply::pendingUntilWait(zeros());
        case Variant::kPendingManual:
        case Variant::kPendingForever:
            return Reply::pending(zeros());
        case Variant::kNone:
            break;
    }
    return Reply::now(zeros());
}

const char* variantName(Variant variant) {
    switch (variant) {
        case Variant::kRefused:
            return "refused (31)";
        case Variant::kNotMapped:
            return "refused (1360)";
        case Variant::kStatusWord:
            return "status word";
        case Variant::kPendingOnWait:
            return "pending until waited on";
        case Variant::kPendingManual:
            return "pending, completed after the call";
        case Variant::kPendingForever:
            return "pending, never completed";
        case Variant::kNone:
            break;
    }
    return "none";
}

// Every handle the records hold, each once.
std::set<HANDLE> heldHandles(const Records& r) {
    std::set<HANDLE> held;
    auto add = [&held](HANDLE h) {
        if (h != nullptr) held.insert(h);
    };
    for (const HRXBOARDID& board : r.board) {
        add(board.hBoard);
        for (const HRXDEVICE& counter : board.counter) {
            add(counter.hDevice);
            add(counter.overlapped.hEvent);
        }
    }
    for (const HRXDEVICE& device : r.device) {
        add(device.hDevice);
        add(device.overlapped.hEvent);
    }
    return held;
}

class Run {
public:
    Run(const Scenario& scenario, const RunPlan& plan) : scenario_(scenario), plan_(plan) {
        records_ = std::make_unique<Records>();
        std::memset(static_cast<void*>(records_.get()), 0, sizeof(Records));
        records_->board.armGuards();
        records_->device.armGuards();
    }

    RunReport go() {
        hrx::harness::resetHarness();
        if (scenario_.simulated) {
            // The simulated boards in virtual time: a wait brings them to the completion it
            // waits for, and the platform's clock follows them.
            hrxsim_reset(HRXSIM_SET_DEFAULT);
            hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);
        } else {
            hrx::harness::freezeClock(true);  // sets and reads of the watchdog see one fixed clock
            driver_.emplace();
            scenario_.publish(*driver_);
            scriptDriver();
        }
        // Relative to what is alive now: a handle an earlier run leaked is that run's failure.
        baseHandles_ = hrx::harness::liveHandles();
        baseDevices_ = hrx::harness::liveDevices();

        if (plan_.failCall != 0) hrx::harness::failNthCall(plan_.failCall, plan_.failError);
        runSteps();
        noteFiredFault();

        // The clean-up runs without faults, the driver answering at once.
        hrx::harness::resetHarness();
        if (driver_) {
            hrx::harness::freezeClock(true);
            driver_->setDefault(Reply::now(zeros()));
        }
        checkNothingUnheld();
        cleanUp();
        checkNothingLeft();
        // The simulated boards withdraw their names, which the scripted scenarios publish.
        if (scenario_.simulated) hrxsim_reset(HRXSIM_SET_NONE);
        return std::move(report_);
    }

private:
    // No call writes past a caller's record, at once or when a late reply arrives.
    void checkGuards(const std::string& after) {
        if (!records_->board.guardsIntact()) fail(after + " wrote past a board record");
        if (!records_->device.guardsIntact()) fail(after + " wrote past a device record");
    }

    void fail(const std::string& what) {
        std::ostringstream text;
        text << scenario_.name << " [" << describe(plan_) << "]";
        if (report_.faultFired) text << " (failed call: " << osCallName(report_.faultCall) << ")";
        text << ": " << what;
        report_.failures.push_back(text.str());
    }

    void scriptDriver() {
        if (plan_.mode == DriverMode::kPending) {
            driver_->setDefault(Reply::pendingUntilWait(zeros()));
        }
        if (plan_.variantRequest == 0) return;
        // The requests before it are answered as in the run that counted them.
        for (std::size_t i = 1; i < plan_.variantRequest; ++i) {
            driver_->script(Reply::now(zeros()));
        }
        driver_->script(variantReply(plan_.variant));
    }

    uint64_t calls() const { return hrx::harness::totalCalls(); }

    void runSteps() {
        firstCall_ = calls();
        const uint64_t firstCall = firstCall_;
        std::size_t done = 0;
        for (const Step& step : scenario_.steps) {
            const uint64_t before = calls() - firstCall;
            const std::size_t requestsBefore = requestCount();
            bool stop = false;
            const int32_t result = runStep(step, stop);
            const uint64_t after = calls() - firstCall;
            report_.stepEndCall.push_back(after);
            report_.stepEndRequest.push_back(requestCount());
            checkFaultShows(step, result, before, after, requestsBefore);
            if (stop || result != HRX_OK) {
                report_.stoppedAt = step.name + " returned " + std::to_string(result);
                break;
            }
            ++done;
        }
        report_.finished = done == scenario_.steps.size();
        report_.calls = calls() - firstCall;
        if (driver_) report_.requests = driver_->requests();
    }

    // The step's call, checked against its documented codes, and the caller's completion of a
    // request that came back pending. Returns the step's outcome: 0 when it did its work.
    int32_t runStep(const Step& step, bool& stop) {
        const int32_t result = step.call(*records_);
        checkGuards(step.name);
        const bool documented = std::find(step.documented.begin(), step.documented.end(), result) !=
                                step.documented.end();
        // The simulated boards answer with the codes of the table.
        const bool replyWord = step.returnsReplyWord && (result == kDriverStatus ||
                                                         (scenario_.simulated && inTable(result)));
        if (!documented && !replyWord) {
            fail(step.name + " returned " + std::to_string(result) +
                 ", which the library does not document for it");
            stop = true;
            return result;
        }
        if (result != HRX_IO_PENDING || step.completesOn < 0) return result;

        HRXDEVICE& device = records_->device[step.completesOn];
        int32_t waited = HRXWait(&device, 0);
        if (waited == HRX_IO_PENDING) {
            if (pendingCount() == 0) {
                fail(step.name +
                     ": HRXWait reports the request outstanding, but the driver "
                     "holds none: its completion was lost");
                stop = true;
                return waited;
            }
            if (plan_.variant == Variant::kPendingForever || scenario_.simulated) {
                // The caller gives up and cleans up with the request outstanding. (A wait on the
                // simulated boards has already run them as far as the request could get.)
                stop = true;
                return result;
            }
            driver_->completePending();
            waited = HRXWait(&device, 0);
            if (waited == HRX_IO_PENDING) {
                fail(step.name +
                     ": the driver completed the request, but HRXWait does not see "
                     "it: the completion was lost");
            }
        }
        if (waited != HRX_OK && waited != HRX_IO_PENDING && waited != HRXERR_WAIT_FAILED) {
            fail(step.name + ": HRXWait returned " + std::to_string(waited));
        }
        return waited;
    }

    // A failed OS call or a refused request within a step never comes back as success.
    void checkFaultShows(const Step& step, int32_t result, uint64_t before, uint64_t after,
                         std::size_t requestsBefore) {
        if (result != HRX_OK) return;
        for (const hrx::harness::FiredFault& fired : hrx::harness::firedFaults()) {
            const uint64_t call = fired.call - firstCall_;
            if (call > before && call <= after &&
                failureMustShow(static_cast<int>(fired.osCall), step)) {
                fail(step.name + " returned 0 although its " +
                     osCallName(static_cast<int>(fired.osCall)) + " call failed");
            }
        }
        const bool refusal =
            plan_.variant == Variant::kRefused || plan_.variant == Variant::kNotMapped;
        if (refusal && plan_.variantRequest > requestsBefore &&
            plan_.variantRequest <= requestCount()) {
            fail(step.name + " returned 0 although the driver refused its request");
        }
    }

    void noteFiredFault() {
        const auto fired = hrx::harness::firedFaults();
        if (!fired.empty()) {
            report_.faultFired = true;
            report_.faultCall = static_cast<int>(fired.front().osCall);
        }
    }

    // Right after the steps: every handle alive belongs to a record.
    void checkNothingUnheld() {
        const std::size_t alive = hrx::harness::liveHandles() - baseHandles_;
        const std::size_t held = heldHandles(*records_).size();
        if (alive > held) {
            fail(std::to_string(alive) + " handles alive but the records hold " +
                 std::to_string(held) + ": a handle leaked");
        }
    }

    void expectCleanUp(const char* what, int32_t result, std::initializer_list<int32_t> codes) {
        if (std::find(codes.begin(), codes.end(), result) == codes.end()) {
            fail(std::string("clean-up: ") + what + " returned " + std::to_string(result));
        }
    }

    // What the owner does with records in whatever state the steps left them.
    void cleanUp() {
        Records& r = *records_;
        for (HRXBOARDID& board : r.board) {
            if (board.counter[0].hDevice != nullptr || board.counter[1].hDevice != nullptr) {
                expectCleanUp("HRXStopPacer", HRXStopPacer(&board),
                              {0, 80, 84, 75, 93, 95, 98, kDriverStatus});
            }
            if (board.counter[2].hDevice != nullptr) {
                expectCleanUp("HRXReleaseAPacer", HRXReleaseAPacer(&board),
                              {0, 75, 93, 95, 98, kDriverStatus});
            }
        }
        for (HRXDEVICE& device : r.device) expectCleanUp("HRXClose", HRXClose(&device), {0});
        for (int b = 0; b < 2; ++b) {
            HRXBOARDID& board = r.board[b];
            if (board.hBoard == nullptr) continue;
            const int32_t released = HRXReleaseBoardId(&board);
            if (released == HRXERR_FAILED_RELEASEBOARDID && r.baseHandleLost[b]) {
                board.hBoard = nullptr;  // the owner gives up a handle the OS no longer knows
            } else {
                expectCleanUp("HRXReleaseBoardId", released, {0});
            }
        }
        for (HRXBUFFER*& buffer : r.buffer) {
            if (buffer != nullptr) expectCleanUp("HRXRelease", HRXRelease(&buffer), {0});
        }
    }

    // After the clean-up only the embedded counters' events may be alive (the library never
    // closes them); the owner closes them as it gives the board record up.
    void checkNothingLeft() {
        Records& r = *records_;
        std::size_t events = 0;
        for (HRXBOARDID& board : r.board) {
            if (board.hBoard != nullptr) fail("clean-up left hBoard set");
            for (HRXDEVICE& counter : board.counter) {
                if (counter.hDevice != nullptr) fail("clean-up left a counter device open");
                if (counter.overlapped.hEvent != nullptr) ++events;
            }
        }
        const std::size_t alive = hrx::harness::liveHandles() - baseHandles_;
        const std::size_t devices = hrx::harness::liveDevices() - baseDevices_;
        if (devices != 0) {
            fail("after the clean-up " + std::to_string(devices) + " devices are still open");
        }
        if (alive != events) {
            fail("after the clean-up " + std::to_string(alive) +
                 " handles are alive, but the "
                 "records hold " +
                 std::to_string(events) + " events");
        }
        for (HRXBOARDID& board : r.board) {
            for (HRXDEVICE& counter : board.counter) {
                if (counter.overlapped.hEvent == nullptr) continue;
                if (HRXClose(&counter) != HRX_OK)
                    fail("a counter record's event is no live handle");
            }
        }
        checkGuards("the clean-up");
        if (hrx::harness::liveHandles() != baseHandles_) {
            fail("handles remain after the owner closed the counter events");
        }
    }

    const Scenario& scenario_;
    RunPlan plan_;
    std::size_t requestCount() const { return driver_ ? driver_->requestCount() : 0; }
    std::size_t pendingCount() const {
        return driver_ ? driver_->pendingCount() : static_cast<std::size_t>(hrxsim_pending_count());
    }

    std::optional<ScriptedDriver> driver_;  // the scripted scenarios' driver
    std::unique_ptr<Records> records_;
    std::size_t baseHandles_ = 0;
    std::size_t baseDevices_ = 0;
    uint64_t firstCall_ = 0;
    RunReport report_;
};

}  // namespace

RunReport runScenario(const Scenario& scenario, const RunPlan& plan) {
    Run run(scenario, plan);
    return run.go();
}

std::string describe(const RunPlan& plan) {
    std::ostringstream text;
    text << (plan.mode == DriverMode::kAtOnce ? "driver at once" : "driver pending");
    if (plan.failCall != 0)
        text << ", call " << plan.failCall << " fails (" << plan.failError << ")";
    if (plan.variantRequest != 0) {
        text << ", request " << plan.variantRequest << " " << variantName(plan.variant);
    }
    return text.str();
}

}  // namespace hrx::reliability
