// The fault sweep: scenarios of the library's families as sequences of calls on caller-owned
// records, each step with the codes the library documents for it, and the runner that replays a
// scenario with one OS call failing or one driver request refused or left pending.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "hrxdll32.h"
#include "support/scripted_driver.h"

namespace hrx::reliability {

// Caller records, each with guard bytes right behind it that no call may touch; indexed and
// iterated as a plain array of records.
template <typename Record, std::size_t N>
class GuardedRecords {
public:
    static constexpr std::size_t kGuardBytes = 32;
    static constexpr uint8_t kGuardFill = 0xA5;

    Record& operator[](std::size_t n) { return slots_[n].record; }
    const Record& operator[](std::size_t n) const { return slots_[n].record; }

    template <typename Slot, typename Value>
    struct Iterator {
        Slot* slot;
        Value& operator*() const { return slot->record; }
        Iterator& operator++() {
            ++slot;
            return *this;
        }
        bool operator!=(const Iterator& other) const { return slot != other.slot; }
    };
    struct Slot {
        Record record;
        uint8_t guard[kGuardBytes];
    };
    Iterator<Slot, Record> begin() { return {slots_}; }
    Iterator<Slot, Record> end() { return {slots_ + N}; }
    Iterator<const Slot, const Record> begin() const { return {slots_}; }
    Iterator<const Slot, const Record> end() const { return {slots_ + N}; }

    void armGuards() {
        for (Slot& slot : slots_) std::memset(slot.guard, kGuardFill, kGuardBytes);
    }
    bool guardsIntact() const {
        for (const Slot& slot : slots_) {
            for (uint8_t b : slot.guard) {
                if (b != kGuardFill) return false;
            }
        }
        return true;
    }

private:
    Slot slots_[N];
};

// The records one run of a scenario works on, as an application would hold them: zero-filled
// at the start of every run, alive until the run has cleaned up.
struct Records {
    GuardedRecords<HRXBOARDID, 2> board;
    GuardedRecords<HRXDEVICE, 3> device;
    HRXBUFFER* buffer[2];
    // Destinations and sources the calls pass.
    uint8_t byte;
    uint16_t half;
    int16_t sample;
    int16_t calValue1;
    uint16_t calValue2;
    uint32_t word;
    uint32_t wordC;
    uint8_t setBlock[20];
    uint8_t readBlock[14];
    // Set by a release step that got HRXERR_FAILED_RELEASEBOARDID: the record still shows the
    // handle, but the OS no longer knows it.
    bool baseHandleLost[2];
};

// A reply word the sweep's driver puts into replies when it answers with a nonzero status; no
// step returns it unless it hands the driver's word back.
constexpr int32_t kDriverStatus = HRXERR_INTERNAL_DRIVER_ERROR;

using Call = std::function<int32_t(Records&)>;

struct Step {
    std::string name;
    Call call;
    std::vector<int32_t> documented;  // the codes the library itself returns (0 included)
    bool returnsReplyWord = false;    // the driver's status word comes back unchanged
    int completesOn = -1;  // a 94 is completed by the caller with HRXWait on device[completesOn]
    bool fallsBackOnOpen = false;  // a failed open is followed by the next candidate's open
};

struct Scenario {
    std::string name;
    std::function<void(hrx::test::ScriptedDriver&)> publish;  // the devices that exist
    std::vector<Step> steps;
    // Run on the simulated boards (default set, virtual time) instead of the scripted driver:
    // no driver modes or variants, the boards answer as they do.
    bool simulated = false;
};

// The scenarios of every family, driven through the scripted driver, then those that run on
// the simulated boards.
std::vector<Scenario> coreScenarios();

// How the driver answers every request it has not been told otherwise about.
enum class DriverMode {
    kAtOnce,   // completes within DeviceIoControl, reply zero-filled
    kPending,  // an overlapped request goes pending and completes when the library waits
};

// What one request of a run gets instead of the mode's answer.
enum class Variant {
    kNone,
    kRefused,         // refused with ERROR_GEN_FAILURE
    kNotMapped,       // refused with ERROR_GENERIC_NOT_MAPPED
    kStatusWord,      // completed at once with the reply's status word kDriverStatus
    kPendingOnWait,   // pending, completed when the library (or the caller) waits
    kPendingManual,   // pending, completed by the driver after the call returned 94
    kPendingForever,  // pending and never completed: the caller gives the record up
};

struct RunPlan {
    DriverMode mode = DriverMode::kAtOnce;
    uint64_t failCall = 0;  // 1-based OS call that fails; 0 for none
    DWORD failError = 0;
    std::size_t variantRequest = 0;  // 1-based driver request that gets `variant`; 0 for none
    Variant variant = Variant::kNone;
};

// What a run saw.
struct RunReport {
    bool finished = false;              // every step ran and did its work
    std::string stoppedAt;              // otherwise: the step that did not, with its result
    uint64_t calls = 0;                 // OS calls of the scenario's steps
    std::vector<uint64_t> stepEndCall;  // calls made up to the end of each step
    std::vector<hrx::test::RecordedRequest> requests;  // requests of the scenario's steps
    std::vector<std::size_t> stepEndRequest;           // requests issued up to the end of each step
    bool faultFired = false;
    int faultCall = -1;  // hrx::harness::OsCall of the failed call
    std::vector<std::string> failures;
};

RunReport runScenario(const Scenario& scenario, const RunPlan& plan);

std::string describe(const RunPlan& plan);

}  // namespace hrx::reliability
