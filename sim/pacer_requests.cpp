// The counter devices and the pacer clock they drive: counter commands, the pacer interrupt,
// what each tick does, and the requests that register work on the ticks.
#include "pacer_requests.h"

#include <array>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "platform/caller_buffer.h"

namespace hrx::sim {

using driver::bufferSize;
using driver::callerBuffer;
using driver::callerDataAccessible;
using driver::requestAddress;
using driver::storeCount;

namespace {

// Turns counter and pacer requests into plans, and carries out the work due on each pacer tick.
// The counters set the period, which is read when the interrupt is enabled; `pacerTick` then runs
// the registered actions and moves one unit of each block transfer. All of this meets in the
// board's `pacer` state. Most plans do their work in `finish`, but a block transfer is registered
// by `start` and completed later by its request id, from `pacerTick` when its passes are done or
// from `stopPacerWork` when it is cancelled.
uint32_t readUnit(const uint8_t* p, unsigned unit) {
    return unit == 1 ? p[0] : readLe16(p);
}

void writeUnit(uint8_t* p, unsigned unit, uint32_t value) {
    if (unit == 1)
        p[0] = static_cast<uint8_t>(value);
    else
        writeLe16(p, static_cast<uint16_t>(value));
}

void runAction(const PacerAction& a, uint64_t ticks) {
    switch (a.function) {
        case HRXSIM_PACER_COUNT_ON_PORT:
            // The direction is looked at on every tick: while the port has no output bits the
            // action does nothing but stays registered. The tick count is cut to 32 bits.
            if (a.port->outputs()) a.port->write(static_cast<uint32_t>(ticks));
            break;
        case HRXSIM_PACER_TOGGLE_BIT:
            // The new level is the inverse of the latch, so successive ticks alternate it and a
            // full cycle takes two ticks: a 1 ms period gives a 2 ms square wave.
            if ((a.port->outputs() >> a.bit) & 1)
                a.port->writeBit(a.bit, !((a.port->latch() >> a.bit) & 1));
            break;
        default:
            break;
    }
}

// Moves one unit of a transfer; true when the transfer has ended.
bool stepTransfer(PacerTransfer& t) {
    uint8_t* buffer = t.buffers[static_cast<std::size_t>(t.current)];
    // The data start 8 bytes into the buffer and `position` counts data bytes alone: on a 16-bit
    // port the third unit is at offset 8 + 4 = 12.
    uint8_t* data = buffer + 8 + t.position;
    if (t.read) {
        writeUnit(data, t.unit, t.port->read());
    } else if (t.port->outputs()) {
        // A port that became an input meanwhile lets the unit go by unwritten.
        t.port->write(readUnit(data, t.unit));
    }
    t.position += t.unit;
    storeCount(buffer, t.position);
    if (t.position < t.byteCount) return false;
    ++t.passesDone;
    // `passes` counts single buffers, not rounds over both: 3 passes over two buffers use the
    // first, the second and the first again. Zero passes means the transfer repeats until it is
    // cancelled or abandoned. The last pass returns before the reset below, so its full count
    // stays in the buffer.
    if (t.passes != 0 && t.passesDone == t.passes) return true;
    // The next pass: the other buffer when there are two, and its count starts again.
    t.current = (t.current + 1) % t.bufferCount;
    t.position = 0;
    storeCount(t.buffers[static_cast<std::size_t>(t.current)], 0);
    return false;
}

}  // namespace

// ---- Counters ----------------------------------------------------------------------------

Plan handleCounter(const RequestContext& c) {
    if (c.code != IOCTL_HRX_PROGRAM_COUNTER) return Plan::refuse(ERROR_INVALID_FUNCTION);
    if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
    Plan p;
    // Copied out of the request, because `finish` can run after this handler has returned.
    std::array<uint8_t, 4> command{c.in[0], c.in[1], c.in[2], c.in[3]};
    p.finish = [board = c.device.board, index = c.device.index, command](uint64_t) {
        return Outcome{0,
                       statusReply(programCounter(board->counters.data(), index, command.data()))};
    };
    return p;
}

// ---- The pacer interrupt -----------------------------------------------------------------

namespace {

bool validSource(uint32_t source) {
    return source == 3 || source == 5;
}

// The source is checked for validity but not compared with the enabled one, so 5 also disables a
// pacer enabled with 3.
uint32_t disablePacerInterrupt(Engine& engine, Board& b, uint32_t source, uint64_t now) {
    if (!validSource(source)) return HRXERR_INVALID_INTERRUPT_INDEX;
    b.pacer.enabled = false;
    engine.pacerDisabled(b, now);
    return HRX_OK;
}

}  // namespace

// The interrupt runs the pacer's ticks from now on, at the period counters 0 and 1 make now.
uint32_t enablePacerInterrupt(Engine& engine, Board& b, uint32_t source, uint64_t now) {
    if (!validSource(source)) return HRXERR_INVALID_INTERRUPT_INDEX;
    // The period is fixed here; `pacer.periodNs` does not follow a counter programmed later until
    // the interrupt is enabled again.
    const uint64_t period = pacerPeriodTicks(b.counters.data()) * kCounterTickNs;
    // Exactly 10,000 ns is accepted. A refusal comes before any field is written, so a pacer
    // already running keeps its settings.
    if (period < kMinPacerPeriodNs) return HRXERR_INVALID_PACERCLOCK;
    b.pacer.enabled = true;
    b.pacer.source = source;
    b.pacer.enabledAt = now;
    b.pacer.periodNs = period;
    // Enabling again restarts the count, so a count action begins at 1 once more.
    b.pacer.ticks = 0;
    b.pacer.lateness.clear();
    engine.pacerEnabled(b);
    return HRX_OK;
}

Plan pacerInterruptPlan(const RequestContext& c, bool enable) {
    Plan p;
    // The source word is read now and judged in `finish`; a bad one is reported in the reply's
    // status word, not as an OS error.
    p.finish = [engine = &c.engine, board = c.device.board, source = requestWord(c, 0),
                enable](uint64_t now) {
        return Outcome{0,
                       statusReply(enable ? enablePacerInterrupt(*engine, *board, source, now)
                                          : disablePacerInterrupt(*engine, *board, source, now))};
    };
    return p;
}

// ---- Ticks -------------------------------------------------------------------------------

void pacerTick(Board& board, Engine& engine, uint64_t now) {
    PacerState& p = board.pacer;
    // Counted before the actions run, so the first tick puts 1 on a counting port. Actions come
    // before transfers, so a transfer writing to the same port has the last word in that tick.
    ++p.ticks;
    for (const PacerAction& a : p.actions) runAction(a, p.ticks);
    for (std::size_t i = 0; i < p.transfers.size();) {
        if (stepTransfer(p.transfers[i])) {
            // The id is saved because erasing destroys the entry, and the entry is gone before the
            // engine is told. The index stays put: when B of A, B, C ends, C moves into its place
            // and still gets its unit in this tick.
            const uint64_t id = p.transfers[i].id;
            p.transfers.erase(p.transfers.begin() + static_cast<std::ptrdiff_t>(i));
            engine.complete(id, Outcome{0, statusReply(HRX_OK)}, now);
        } else {
            ++i;
        }
    }
}

void stopPacerWork(Board& board, Engine& engine, uint64_t now) {
    std::vector<PacerTransfer> ended;
    // The list is emptied before any request is completed, so no ended transfer is still
    // registered while the engine handles the completions.
    ended.swap(board.pacer.transfers);
    for (const PacerTransfer& t : ended)
        engine.complete(t.id, Outcome{0, statusReply(HRXERR_CANCELLED)}, now);
    board.pacer.actions.clear();
}

Plan pacerFunctionPlan(const RequestContext& c) {
    Plan p;
    const uint32_t function = readLe32(c.in), value = readLe32(c.in + 4);
    p.finish = [board = c.device.board, function, value](uint64_t) {
        auto reply = [](uint32_t status, uint32_t v) {
            return Outcome{0, Reply(8).u32(0, status).u32(4, v).bytes};
        };
        PacerState& pacer = board->pacer;
        switch (function) {
            case HRXSIM_PACER_CLEAR_FUNCTIONS: {
                const auto removed = static_cast<uint32_t>(pacer.actions.size());
                pacer.actions.clear();
                return reply(HRX_OK, removed);
            }
            case HRXSIM_PACER_READ_TICKS:
                // Cut to 32 bits, so the reported count wraps to 0 after 4,294,967,295 ticks.
                return reply(HRX_OK, static_cast<uint32_t>(pacer.ticks));
            case HRXSIM_PACER_COUNT_ON_PORT:
            case HRXSIM_PACER_TOGGLE_BIT: {
                // Counting takes the whole value as the port number. Toggling packs two: 0x0203
                // means port 2, bit 3.
                const uint32_t number = function == HRXSIM_PACER_COUNT_ON_PORT ? value : value >> 8;
                const unsigned bit = function == HRXSIM_PACER_TOGGLE_BIT ? (value & 0xFF) : 0;
                DigitalPort* port = portByNumber(*board, number);
                if (!port) return reply(HRXERR_ILLEGAL_PORT, 0);
                if (bit >= port->width()) return reply(HRXERR_ILLEGAL_BIT, 0);
                if (pacer.actions.size() >= kMaxPacerActions)
                    return reply(HRXERR_FAILED_ADD_ACTION, 0);
                // Duplicates are accepted and run separately: the same toggle registered twice
                // flips the bit twice per tick and leaves it unchanged. Direction is not checked
                // here, since `runAction` tests it on each tick.
                pacer.actions.push_back({function, port, bit});
                return reply(HRX_OK, static_cast<uint32_t>(pacer.actions.size()));
            }
            default:
                return reply(HRXERR_FAILED_ADD_ACTION, 0);
        }
    };
    return p;
}

Plan pacerBlockIoPlan(const RequestContext& c, DigitalPort& port) {
    Board& b = *c.device.board;
    const uint32_t action = readLe32(c.in + HRX_PACER_BLOCKIO_ACTION_AT);
    const uint32_t passes = readLe32(c.in + HRX_PACER_BLOCKIO_PARAM_AT);
    const uint32_t info = readLe32(c.in + HRX_PACER_BLOCKIO_BOARD_INFO_AT);
    const uint32_t byteCount = readLe32(c.in + HRX_PACER_BLOCKIO_BYTES_AT);
    const uintptr_t first =
        requestAddress(c.in, HRX_PACER_BLOCKIO_FIRST_AT, HRX_PACER_BLOCKIO_FIRST_HIGH_AT);
    const uintptr_t second =
        requestAddress(c.in, HRX_PACER_BLOCKIO_SECOND_AT, HRX_PACER_BLOCKIO_SECOND_HIGH_AT);
    const unsigned unit = port.width() / 8;

    if (action != HRXSIM_BLOCKIO_READ && action != HRXSIM_BLOCKIO_WRITE)
        return Plan::status(HRXERR_INVALID_MODE_VALUE);
    if (info != b.info()) return Plan::status(HRXERR_UNRECOGNISED_BOARD);
    // Whole units are required so that `stepTransfer` lands exactly on the end: on a 16-bit port 8
    // bytes take four ticks, and 7 are refused.
    if (byteCount == 0 || byteCount % unit != 0) return Plan::status(HRXERR_INVALID_BYTECOUNT);
    std::array<uint8_t*, 2> buffers{};
    int count = 0;
    for (uintptr_t address : {first, second}) {
        // A zero address ends the list only in second place; a zero first address still goes
        // through the buffer checks.
        if (address == 0 && count == 1) break;  // no second buffer
        uint8_t* buffer = callerBuffer(address);
        if (!buffer) return Plan::refuse(ERROR_NOACCESS);
        // Each buffer must hold the full `byteCount`, as the two take turns and do not share it.
        if (bufferSize(buffer) < byteCount) return Plan::status(HRXERR_BUFFER_TOO_SMALL);
        if (!callerDataAccessible(buffer, byteCount)) return Plan::refuse(ERROR_NOACCESS);
        buffers[static_cast<std::size_t>(count++)] = buffer;
    }
    if (action == HRXSIM_BLOCKIO_WRITE && port.outputs() == 0)
        return Plan::refuse(ERROR_GENERIC_NOT_MAPPED);
    // One transfer per device at a time; `abandon` relies on this when it looks its entry up by
    // device.
    for (const PacerTransfer& t : b.pacer.transfers)
        if (t.device == &c.device) return Plan::status(HRXERR_PCI_ISR_FUNCTION_ACTIVE);

    Plan p;
    PacerTransfer transfer{0,       &c.device, &port,     action == HRXSIM_BLOCKIO_READ,
                           buffers, count,     byteCount, passes,
                           unit};
    // The id is known only now, hence the 0 in the captured copy and the `mutable`. Only the first
    // buffer's count is cleared here; the second's is cleared when its first pass begins.
    p.start = [board = &b, transfer](uint64_t id) mutable {
        transfer.id = id;
        storeCount(transfer.buffers[0], 0);
        board->pacer.transfers.push_back(transfer);
    };
    // Takes the entry off the list so that later ticks no longer touch the caller's buffers. If
    // the transfer has already left the list, nothing happens.
    p.abandon = [board = &b, device = &c.device](uint64_t) {
        auto& ts = board->pacer.transfers;
        for (auto it = ts.begin(); it != ts.end(); ++it)
            if (it->device == device) {
                ts.erase(it);
                break;
            }
    };
    return p;
}

}  // namespace hrx::sim
