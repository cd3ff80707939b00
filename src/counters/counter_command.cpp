// The counter command: one 4-byte request on a counter device, and the completion rule.
#include "counters/counter_command.h"

#include "base/request.h"
#include "contract/little_endian.h"

namespace hrx {

int32_t SendCounterCommand(HRXDEVICE& device, const CounterCommand& command) {
    const uint8_t request[4] = {command.control, static_cast<uint8_t>(command.count),
                                static_cast<uint8_t>(command.count >> 8), command.input};
    // The reply may arrive after this call has returned, so it lands in the record.
    constexpr RequestRules kRules = requestRules(IOCTL_HRX_PROGRAM_COUNTER, HRXERR_INITCLOCK_FAILED,
                                                 kMapsNotMapped | kResetsEvent);
    uint8_t* reply = replyAreaOf(device);
    if (reply == nullptr) return kRules.failureCode;
    hrx::contract::writeLe32(reply, 0);
    const RequestOutcome outcome =
        sendOverlapped(device, kRules, request, sizeof request, reply, 4);
    return outcome.completed ? static_cast<int32_t>(hrx::contract::readLe32(reply))
                             : outcome.status;
}

int32_t sendCounterCommandAndWait(HRXDEVICE& device, const CounterCommand& command) {
    const int32_t result = SendCounterCommand(device, command);
    // A command that completes later is taken as done once the driver has carried it out; its
    // reply word is not read. One the driver completes with an error fails as a refused one.
    return result == HRX_IO_PENDING ? HRXWait(&device, INFINITE) : result;
}

}  // namespace hrx
