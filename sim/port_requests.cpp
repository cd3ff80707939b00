// The digital port devices (8255 ports, isolated ports, relay groups): reads, writes, bit
// writes, and the pacer block I/O that moves a buffer through the port on the pacer's ticks.
#include <algorithm>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "pacer_requests.h"
#include "requests.h"
#include "simulator.h"

namespace hrx::sim {

Plan handlePort(const RequestContext& c, DigitalPort& port) {
    switch (c.code) {
        case IOCTL_HRX_READ_PORT:
        case IOCTL_HRX_WRITE_PORT:
        case IOCTL_HRX_WRITE_BIT: {
            const PortTransfer transfer =
                checkPortTransfer(port, c.code, c.in, c.inSize, c.outSize);
            if (transfer.refusal) return Plan::refuse(transfer.refusal);
            Plan p;
            p.finish = [&port, transfer](uint64_t) {
                uint8_t reply[4];
                DWORD size = 0;
                if (DWORD e = carryOutPortTransfer(port, transfer, reply, &size))
                    return Outcome{e, {}};
                return Outcome{0, Bytes(reply, reply + size)};
            };
            return p;
        }
        case IOCTL_HRX_ADD_PACER_BLOCKIO:
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return pacerBlockIoPlan(c, port);
        default:
            return Plan::refuse(ERROR_INVALID_FUNCTION);
    }
}

PortTransfer checkPortTransfer(const DigitalPort& port, DWORD code, const uint8_t* in, DWORD inSize,
                               DWORD outSize) {
    const DWORD width = port.width() / 8;
    PortTransfer t{0, code, 0, 0};
    switch (code) {
        case IOCTL_HRX_READ_PORT:
            // The reply's size is the transfer: one byte on an 8-bit port, two on a 16-bit one.
            if (outSize != width) t.refusal = ERROR_INVALID_PARAMETER;
            return t;
        case IOCTL_HRX_WRITE_PORT:
            if (outSize < 4) {
                t.refusal = ERROR_INSUFFICIENT_BUFFER;
            } else if (inSize == 0 || !in) {
                t.refusal = ERROR_INVALID_PARAMETER;
            } else if (port.outputs() == 0) {
                // The direction comes first: a write of any width to an input port is refused so.
                t.refusal = ERROR_GENERIC_NOT_MAPPED;
            } else if (inSize != width) {
                t.refusal = ERROR_INVALID_PARAMETER;
            } else {
                t.value = width == 1 ? in[0] : readLe16(in);
            }
            return t;
        case IOCTL_HRX_WRITE_BIT:
            if (inSize < 2 || !in) {
                t.refusal = ERROR_INVALID_PARAMETER;
            } else if (port.outputs() == 0) {
                t.refusal = ERROR_GENERIC_NOT_MAPPED;
            } else if (in[0] >= port.width() || in[1] > 1) {
                t.refusal = ERROR_INVALID_PARAMETER;
            } else if (!((port.outputs() >> in[0]) & 1)) {
                t.refusal = ERROR_GENERIC_NOT_MAPPED;
            } else {
                t.bit = in[0];
                t.value = in[1];
            }
            return t;
        default:
            t.refusal = ERROR_INVALID_FUNCTION;
            return t;
    }
}

DWORD carryOutPortTransfer(DigitalPort& port, const PortTransfer& t, uint8_t* reply, DWORD* size) {
    *size = 0;
    switch (t.code) {
        case IOCTL_HRX_READ_PORT: {
            const uint32_t value = port.read();
            *size = port.width() / 8;
            if (*size == 1) {
                reply[0] = static_cast<uint8_t>(value);
            } else {
                writeLe16(reply, static_cast<uint16_t>(value));
            }
            return 0;
        }
        case IOCTL_HRX_WRITE_PORT:
            // A pending write is carried out later: the direction may have changed meanwhile.
            if (port.outputs() == 0) return ERROR_GENERIC_NOT_MAPPED;
            port.write(t.value);
            writeLe32(reply, HRX_OK);
            *size = 4;
            return 0;
        case IOCTL_HRX_WRITE_BIT:
            if (!((port.outputs() >> t.bit) & 1)) return ERROR_GENERIC_NOT_MAPPED;
            port.writeBit(t.bit, t.value != 0);
            return 0;
        default:
            return ERROR_INVALID_FUNCTION;
    }
}

// Port I/O that completes at once, with no trace to write and no fault to match, is answered
// in place under the lock of the board's shard alone: no plan, no allocation, no reading of
// the clock; the same checks and effects as the plan that handlePort would make. Everything
// it reads but the board's own ports changes only under the lock over everything. A wired
// port reads or drives another board's port, so it goes the plan's way.
bool Simulator::answerPortAtOnceLocked(Device& device, const hrx::driver::Request& r, int kind,
                                       hrx::driver::Answer* answer) {
    if (traceOn_ || !faults_.empty() || device.board->retired ||
        completion_[static_cast<std::size_t>(kind)].how == HRXSIM_COMPLETE_PENDING)
        return false;
    DigitalPort* port = device.port;
    if (!port || port->peer()) return false;  // an analog output's write goes the plan's way
    const PortTransfer transfer = checkPortTransfer(*port, r.code, r.in, r.inSize, r.outSize);
    if (transfer.refusal) {
        *answer = hrx::driver::Answer::refused(transfer.refusal);
        return true;
    }
    uint8_t reply[4];
    DWORD size = 0;
    if (DWORD error = carryOutPortTransfer(*port, transfer, reply, &size)) {
        *answer = hrx::driver::Answer::refused(error);
        return true;
    }
    // At most four bytes, copied without a call.
    size = std::min(size, r.outSize);
    if (size >= 1) r.out[0] = reply[0];
    if (size >= 2) r.out[1] = reply[1];
    if (size >= 3) r.out[2] = reply[2];
    if (size >= 4) r.out[3] = reply[3];
    *answer = hrx::driver::Answer::done(size);
    return true;
}

}  // namespace hrx::sim
