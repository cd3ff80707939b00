// The fault sweep over every scenario: each OS-service call of a run failing in turn (with the
// driver answering at once, and with every overlapped request going pending), and each driver
// request refused, answered with a status word or left pending in turn. Prints what it swept.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "reliability/sweep.h"
#include "support/os_harness.h"

namespace hrx::reliability {
namespace {

using hrx::harness::OsCall;

struct Totals {
    int scenarios = 0;
    uint64_t calls = 0;     // OS-service calls made to fail
    uint64_t requests = 0;  // driver requests given another answer
    // Counts each call of run(), so it also takes in the fault-free counting runs and the repeats
    // with a second error code, and is larger than calls and requests together.
    uint64_t runs = 0;
    std::size_t failures = 0;
};
Totals gTotals;

class SweepSummary : public ::testing::Environment {
public:
    void TearDown() override {
        std::printf(
            "fault sweep: %d scenarios, %llu OS calls failed in turn, %llu driver requests "
            "answered otherwise, %llu runs, %zu failures found\n",
            gTotals.scenarios, static_cast<unsigned long long>(gTotals.calls),
            static_cast<unsigned long long>(gTotals.requests),
            static_cast<unsigned long long>(gTotals.runs), gTotals.failures);
    }
};
// Initialising a namespace-scope variable registers the summary before main runs the tests;
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const gSummary = ::testing::AddGlobalTestEnvironment(new SweepSummary);

// The step of a scenario that issued request `request` (1-based) of a run.
std::size_t stepOfRequest(const RunReport& report, std::size_t request) {
    // stepEndRequest holds running totals, so the first entry not below the request names its
    // step. With totals {2, 2, 5}, request 3 gives index 2, and the step that issued nothing is
    // passed over.
    std::size_t step = 0;
    while (step < report.stepEndRequest.size() && report.stepEndRequest[step] < request) ++step;
    return step;
}

class FaultSweep : public ::testing::TestWithParam<std::size_t> {
protected:
    void TearDown() override {
        gTotals.failures += failures_.size();
        // A failed ASSERT can end the body with failures_ still empty; it counts as one, so the
        // summary doesn't print zero for a failed test.
        if (failures_.empty() && HasFailure()) ++gTotals.failures;
    }

    void run(const Scenario& scenario, const RunPlan& plan) {
        RunReport report = runScenario(scenario, plan);
        ++gTotals.runs;
        // The callers take failCall from the calls counted in a fault-free run of the same mode,
        // so a repeatable run must reach it.
        if (plan.failCall != 0 && !report.faultFired) {
            failures_.push_back(scenario.name + " [" + describe(plan) +
                                "]: the failing call never came (the run is not repeatable)");
        }
        failures_.insert(failures_.end(), report.failures.begin(), report.failures.end());
        // Moved only after the failures are copied out; each run replaces last_, while failures_
        // grows over the whole test.
        last_ = std::move(report);
    }

    std::vector<std::string> failures_;
    RunReport last_;
};

TEST_P(FaultSweep, EveryFailedCallAndDriverAnswerEndsDocumentedWithNothingLeaked) {
    const Scenario scenario = coreScenarios()[GetParam()];
    ++gTotals.scenarios;

    std::string counts;
    // The simulated boards answer as they do: one pass, without driver variants.
    const std::vector<DriverMode> modes =
        scenario.simulated ? std::vector<DriverMode>{DriverMode::kAtOnce}
                           : std::vector<DriverMode>{DriverMode::kAtOnce, DriverMode::kPending};
    for (DriverMode mode : modes) {
        run(scenario, {mode});
        // A copy, because the runs below overwrite last_ while the loops still depend on these
        // counts.
        const RunReport counted = last_;
        ASSERT_TRUE(counted.finished && counted.failures.empty())
            << scenario.name << " does not run through without faults: "
            << (counted.failures.empty() ? counted.stoppedAt : counted.failures.front());
        counts += (mode == DriverMode::kAtOnce ? "" : ", ") + std::to_string(counted.calls) +
                  (scenario.simulated            ? " OS calls"
                   : mode == DriverMode::kAtOnce ? " OS calls with the driver answering at once"
                                                 : " with requests pending");
        if (mode == DriverMode::kAtOnce && !scenario.simulated) {
            counts += " (" + std::to_string(counted.requests.size()) + " requests)";
        }

        // Starts at 1 because a failCall of 0 means that no call fails.
        for (uint64_t k = 1; k <= counted.calls; ++k) {
            run(scenario, {mode, k, ERROR_GEN_FAILURE});
            ++gTotals.calls;
            // Where the error itself decides the outcome, the driver's direction error too.
            const auto failed = static_cast<OsCall>(last_.faultCall);
            // The repeat fails the same call k with the other error; it adds to runs but not to
            // calls.
            if (failed == OsCall::DeviceIoControl || failed == OsCall::GetLastError) {
                run(scenario, {mode, k, ERROR_GENERIC_NOT_MAPPED});
            }
        }
        // Request variants script an immediate answer for each earlier request, which matches the
        // counting run only when the driver answers at once.
        if (mode != DriverMode::kAtOnce || scenario.simulated) continue;

        for (std::size_t n = 1; n <= counted.requests.size(); ++n) {
            ++gTotals.requests;
            std::vector<Variant> variants = {Variant::kRefused, Variant::kNotMapped,
                                             Variant::kStatusWord};
            if (counted.requests[n - 1].overlapped) variants.push_back(Variant::kPendingOnWait);
            // These two replies stay pending after the call, so the step must name the device
            // record on which the runner can wait for completion.
            if (scenario.steps[stepOfRequest(counted, n)].completesOn >= 0) {
                variants.push_back(Variant::kPendingManual);
                variants.push_back(Variant::kPendingForever);
            }
            for (Variant variant : variants) run(scenario, {mode, 0, 0, n, variant});
        }
    }

    std::printf("  %s: %s\n", scenario.name.c_str(), counts.c_str());
    std::string shown;
    for (std::size_t i = 0; i < failures_.size() && i < 30; ++i) shown += failures_[i] + "\n";
    EXPECT_TRUE(failures_.empty()) << failures_.size() << " failures:\n" << shown;
}

std::string testName(const ::testing::TestParamInfo<std::size_t>& info) {
    // GoogleTest accepts only letters, digits and underscores here, and names must be unique.
    // "read port (8 bit)" becomes "ReadPort8Bit", so scenarios differing only in punctuation would
    // collide.
    const std::string words = coreScenarios()[info.param].name;
    std::string name;
    bool upper = true;
    for (char c : words) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
            upper = false;
        } else {
            upper = true;
        }
    }
    return name;
}

// The range excludes its end, so the parameters are exactly the valid scenario indexes.
INSTANTIATE_TEST_SUITE_P(Families, FaultSweep,
                         ::testing::Range<std::size_t>(0, coreScenarios().size()), testName);

}  // namespace
}  // namespace hrx::reliability
