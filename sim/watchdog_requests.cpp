// The watchdog device: its operation requests and the set and read blocks.
#include <array>
#include <cstring>

#include "hrxioctl.h"
#include "requests.h"

namespace hrx::sim {

// Checks a watchdog request at once and leaves its effect to the plan's finish step, which works
// on the board's watchdog at the time it is given. A refused request therefore changes nothing.
Plan handleWatchdog(const RequestContext& c) {
    Watchdog& wd = c.device.board->watchdog;
    Plan p;
    switch (c.code) {
        case IOCTL_HRX_WATCHDOG: {
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            const uint8_t op = c.in[0], value = c.in[1];
            // Refuses exactly what operate would reject, so finish can ignore its result.
            if (op > kWatchdogSetTimeout || (op == kWatchdogSetTimeout && value == 0))
                return Plan::refuse(ERROR_INVALID_PARAMETER);
            p.finish = [&wd, op, value](uint64_t now) {
                wd.operate(op, value, now);
                return Outcome{0, Reply(1).u8(0, static_cast<uint8_t>(wd.statusBits(now))).bytes};
            };
            return p;
        }
        case IOCTL_HRX_SET_WDT: {
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            // The closure keeps its own copy of the 20 bytes, so finish never reads c.in.
            std::array<uint8_t, 20> block{};
            std::memcpy(block.data(), c.in, 20);
            p.finish = [&wd, block](uint64_t now) {
                return Outcome{0, statusReply(wd.set(block.data(), now))};
            };
            return p;
        }
        case IOCTL_HRX_READ_WDT:
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            p.finish = [&wd](uint64_t now) {
                // read is const and cannot record a trip; without this update an expired watchdog
                // would still show as enabled, with 0 ms left.
                wd.update(now);
                Reply r(14);
                wd.read(r.bytes.data(), now);
                return Outcome{0, r.bytes};
            };
            return p;
        default:
            return Plan::refuse(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace hrx::sim
