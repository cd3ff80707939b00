// Faults injected through the control interface: the next requests of a kind (on a device, or
// any) refused with an OS error, answered at once with a status word, or accepted and then
// completed with an OS error.
#include <algorithm>
#include <cstring>

#include "simulator.h"

namespace hrx::sim {

using hrx::driver::Answer;
using hrx::driver::PendingId;
using hrx::driver::Request;

int Simulator::injectFault(int kind, const std::string& device, int action, uint32_t value,
                           uint32_t count) {
    if (kind < HRXSIM_REQ_ANY || kind >= HRXSIM_REQ_KINDS || count == 0) return HRXSIM_ERR_ARGUMENT;
    if (action != HRXSIM_FAULT_REFUSE && action != HRXSIM_FAULT_STATUS &&
        action != HRXSIM_FAULT_FAIL)
        return HRXSIM_ERR_ARGUMENT;
    if (action != HRXSIM_FAULT_STATUS && value == 0) return HRXSIM_ERR_ARGUMENT;
    std::string shortName;
    if (!device.empty()) {
        const auto parsed = parseName(device);
        if (!parsed || parsed->suffix.empty()) return HRXSIM_ERR_NO_DEVICE;
        shortName = shortDeviceName(parsed->kind, parsed->number, parsed->suffix);
    }
    std::lock_guard<StateLock> guard(mutex_);
    faults_.push_back({kind, shortName, action, value, count});
    settingsChangedLocked();
    return HRXSIM_OK;
}

void Simulator::clearFaults() {
    std::lock_guard<StateLock> guard(mutex_);
    faults_.clear();
    settingsChangedLocked();
}

std::optional<Simulator::Fault> Simulator::takeFaultLocked(int kind, const Device& device) {
    for (auto it = faults_.begin(); it != faults_.end(); ++it) {
        if (it->kind != HRXSIM_REQ_ANY && it->kind != kind) continue;
        if (!it->device.empty() && it->device != device.shortName) continue;
        Fault fault = *it;
        if (--it->remaining == 0) {
            faults_.erase(it);
            settingsChangedLocked();
        }
        return fault;
    }
    return std::nullopt;
}

// A status fault fills the start of the reply with its word, and the rest with zeros. A
// failing one goes pending and completes with its error, the board never seeing it: at once
// (before the call returns, so that no caller waits for time that nothing moves), or after its
// kind's delay in the pending completion mode.
bool Simulator::answerFaultLocked(Device& device, const Request& r, const RequestLayout& layout,
                                  uint64_t now, uint64_t sequence, Answer* answer) {
    const auto fault = takeFaultLocked(layout.kind, device);
    if (!fault) return false;
    if (fault->action == HRXSIM_FAULT_REFUSE) {
        *answer = Answer::refused(fault->value);
        return true;
    }
    if (fault->action == HRXSIM_FAULT_FAIL) {
        const CompletionMode mode = completion_[static_cast<std::size_t>(layout.kind)];
        const bool later = mode.how == HRXSIM_COMPLETE_PENDING;
        const uint64_t due = now + (later ? mode.delay : 0);
        const PendingId id = hrx::driver::pendingId(r);
        pending_.emplace(id, PendingRecord{id, &device, r.event, due, sequence, {}});
        const Outcome failed{fault->value, {}};
        if (later) {
            timeline_.schedule(due, &device,
                               [this, id, failed](uint64_t t) { completeLocked(id, failed, t); });
        } else {
            completeLocked(id, failed, now);  // delivered as decide() returns
        }
        *answer = Answer::pending();
        return true;
    }
    const DWORD size = std::min(layout.replySize, r.outSize);
    uint8_t word[4];
    writeLe32(word, fault->value);
    // A request without a reply area (a bit write) has no status word to carry.
    if (size > 0) {
        std::memset(r.out, 0, size);
        std::memcpy(r.out, word, std::min<DWORD>(size, 4));
    }
    *answer = Answer::done(size);
    return true;
}

}  // namespace hrx::sim
