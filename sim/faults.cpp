// Faults injected through the control interface: the next requests of a kind (on a device, or
// any) refused with an OS error, or answered at once with a status word.
#include <algorithm>
#include <cstring>

#include "simulator.h"

namespace hrx::sim {

using hrx::driver::Answer;
using hrx::driver::Request;

int Simulator::injectFault(int kind, const std::string& device, int action, uint32_t value,
                           uint32_t count) {
    if (kind < HRXSIM_REQ_ANY || kind >= HRXSIM_REQ_KINDS || count == 0) return HRXSIM_ERR_ARGUMENT;
    if (action != HRXSIM_FAULT_REFUSE && action != HRXSIM_FAULT_STATUS) return HRXSIM_ERR_ARGUMENT;
    if (action == HRXSIM_FAULT_REFUSE && value == 0) return HRXSIM_ERR_ARGUMENT;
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

// A status fault fills the start of the reply with its word, and the rest with zeros.
bool Simulator::answerFaultLocked(const Device& device, const Request& r,
                                  const RequestLayout& layout, Answer* answer) {
    const auto fault = takeFaultLocked(layout.kind, device);
    if (!fault) return false;
    if (fault->action == HRXSIM_FAULT_REFUSE) {
        *answer = Answer::refused(fault->value);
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
