// The digital port devices (8255 ports, isolated ports, relay groups): reads, writes, bit
// writes, and the pacer block I/O that moves a buffer through the port on the pacer's ticks.
#include <algorithm>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "pacer_requests.h"
#include "requests.h"
#include "simulator.h"

namespace hrx::sim {

using hrx::driver::Answer;
using hrx::driver::Request;

namespace {

// A read, write or bit write on a digital port: checked when it arrives, carried out when it
// completes (at once, or later in a chosen completion mode). The simulator answers the ones
// that complete at once with these two directly, without a plan: they are a control loop's
// requests, sent over and over. Inlined where they are used, so that a request of one code
// has its own checks alone.
struct PortTransfer {
    DWORD refusal;  // nonzero: refused at once with this OS error
    DWORD code;
    uint32_t value;  // the value written, or the bit's value
    unsigned bit;
};

__attribute__((always_inline)) inline PortTransfer checkPortTransfer(const DigitalPort& port,
                                                                     DWORD code, const uint8_t* in,
                                                                     DWORD inSize, DWORD outSize) {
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

// The reply (at most 4 bytes) into `reply` and its size; or the OS error that refuses it.
__attribute__((always_inline)) inline DWORD carryOutPortTransfer(DigitalPort& port,
                                                                 const PortTransfer& t,
                                                                 uint8_t* reply, DWORD* size) {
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

}  // namespace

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

// Port I/O that completes at once, with no trace to write and no fault to match, is answered
// in place under the lock of the board's shard alone: no plan, no allocation, no reading of
// the clock; the same checks and effects as the plan that handlePort would make. Everything
// it reads but the board's own ports changes only under the lock over everything. A wired
// port reads or drives another board's port, so it goes the plan's way. One function for each
// kind of request, so that each has its own checks alone; a lock another thread holds is
// waited for apart, so that the way through a free one calls nothing.
template <DWORD code, int kind>
Answer Simulator::portRequest(Device& device, const Request& r) {
    Shard& shard = *device.shard;
    if (!shard.lock.tryLock()) return portRequestAfterWait<code, kind>(device, r);
    return portRequestLocked<code, kind>(device, r, shard);
}

template <DWORD code, int kind>
__attribute__((noinline)) Answer Simulator::portRequestAfterWait(Device& device, const Request& r) {
    Shard& shard = *device.shard;
    shard.lock.lock();
    return portRequestLocked<code, kind>(device, r, shard);
}

template <DWORD code, int kind>
Answer Simulator::portRequestLocked(Device& device, const Request& r, Shard& shard) {
    DigitalPort& port = *device.port;
    if (!(atOnceKinds_ & (1u << kind)) || device.board->retired || port.peer()) {
        shard.lock.unlock();
        return decide(device, r);
    }
    ++shard.requests;
    const PortTransfer transfer = checkPortTransfer(port, code, r.in, r.inSize, r.outSize);
    if (transfer.refusal) {
        shard.lock.unlock();
        return Answer::refused(transfer.refusal);
    }
    // The checks saw to it that the reply fits the reply area: a read's is the port's width, a
    // write's at least four bytes, a bit write has none.
    DWORD size = 0;
    const DWORD error = carryOutPortTransfer(port, transfer, r.out, &size);
    shard.lock.unlock();
    return error ? Answer::refused(error) : Answer::done(size);
}

Answer Simulator::control(const Request& r) {
    Device& device = *static_cast<Device*>(r.device);
    if (device.port) {
        switch (r.code) {
            case IOCTL_HRX_READ_PORT:
                return portRequest<IOCTL_HRX_READ_PORT, HRXSIM_REQ_PORT_READ>(device, r);
            case IOCTL_HRX_WRITE_PORT:
                return portRequest<IOCTL_HRX_WRITE_PORT, HRXSIM_REQ_PORT_WRITE>(device, r);
            case IOCTL_HRX_WRITE_BIT:
                return portRequest<IOCTL_HRX_WRITE_BIT, HRXSIM_REQ_BIT_WRITE>(device, r);
            default:
                break;
        }
    }
    return decide(device, r);
}

}  // namespace hrx::sim
