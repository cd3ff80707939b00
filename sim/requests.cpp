// How each device of the simulated boards answers each control request.
#include "requests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "hrxdll32.h"
#include "hrxioctl.h"
#include "hrxsim.h"
#include "pacer.h"
#include "timeline.h"

namespace hrx::sim {

namespace {

// A request shorter than `in` bytes, or a reply area smaller than `out`: the refusal, else 0.
DWORD sizeRefusal(const RequestContext& c, DWORD in, DWORD out) {
    if (c.inSize < in || (in > 0 && !c.in)) return kErrorInvalidParameter;
    if (c.outSize < out) return kErrorInsufficientBuffer;
    return 0;
}

uint32_t word(const RequestContext& c, DWORD offset) {
    return readLe32(c.in + offset);
}

// ---- Base device: identity, discovery, configuration, pacer interrupt ---------------------

Bytes findReply(const std::vector<Board*>& boards, uint32_t key) {
    const Board* found = nullptr;
    // A key whose high half is 0 names a kind (17 to 21) and a number: kind * 256 + number.
    if ((key >> 16) == 0) {
        const auto kind = kindFromNumber(static_cast<int>(key >> 8));
        for (const Board* b : boards)
            if (kind && b->kind() == *kind && b->number() == static_cast<int>(key & 0xFF))
                found = b;
    }
    // Otherwise (or when no such board exists) the key is a serial number with its halves
    // exchanged, as HRXFindSerialNo sends it.
    if (!found) {
        const uint32_t serial = key << 16 | key >> 16;
        for (const Board* b : boards)
            if (b->serial() == serial) found = b;
    }
    if (!found) return Reply(12).u32(0, HRXERR_PCI_BOARD_NOT_FOUND).bytes;
    return Reply(12)
        .u32(0, HRX_OK)
        .u32(4, found->serial())
        .u16(8, static_cast<uint16_t>(kindInfo(found->kind()).number << 8 | found->number()))
        .bytes;
}

Bytes enumerateReply(const std::vector<Board*>& boards, uint32_t index) {
    if (index >= boards.size()) return Reply(16).u32(0, HRXERR_PCI_BOARD_NOT_FOUND).bytes;
    const Board* b = boards[index];
    return Reply(16)
        .u32(0, HRX_OK)
        .u32(4, b->serial())
        .u16(8, static_cast<uint16_t>(kindInfo(b->kind()).number << 8 | b->number()))
        .u32(12, b->info())
        .bytes;
}

struct ConfigWords {
    uint32_t unit;
    int32_t w[4];  // words 1 to 4
};

ConfigWords configWords(const RequestContext& c) {
    ConfigWords cw{word(c, 0), {}};
    for (int i = 0; i < 4; ++i) cw.w[i] = static_cast<int32_t>(word(c, 4 + 4 * i));
    return cw;
}

// 8255 directions: A and B 0 input, 1 output, 3 unchanged; C 3 unchanged, 4 + 1 (lower half
// output) + 2 (upper half output). A port given a direction has its latch cleared.
uint32_t configure8255(Board& b, const ConfigWords& cw) {
    if (cw.unit >= static_cast<uint32_t>(b.units8255())) return HRXERR_INVALID_DEVICE_NUMBER;
    const int32_t mode = cw.w[0], a = cw.w[1], bdir = cw.w[2], cdir = cw.w[3];
    if (mode != 0) return HRXERR_UNSUPPORTED_8255_MODE;
    if (a != 0 && a != 1 && a != 3) return HRXERR_UNSUPPORTED_A_DIRECTION;
    if (bdir != 0 && bdir != 1 && bdir != 3) return HRXERR_UNSUPPORTED_B_DIRECTION;
    if (cdir < 3 || cdir > 7) return HRXERR_UNSUPPORTED_C_DIRECTION;
    DigitalPort* ports = &b.ports8255[cw.unit * 3];
    if (a != 3) ports[0].configure(a == 1 ? 0xFF : 0, false, a);
    if (bdir != 3) ports[1].configure(bdir == 1 ? 0xFF : 0, false, bdir);
    if (cdir != 3)
        ports[2].configure(((cdir & 1) ? 0x0Fu : 0u) | ((cdir & 2) ? 0xF0u : 0u), false, cdir);
    return HRX_OK;
}

// Isolated port directions 0 to 3: bit 0 output (else input), bit 1 positive logic (else
// inverted). The latch of every port is cleared.
uint32_t configureIsolated(Board& b, const ConfigWords& cw) {
    if (cw.unit != 0) return HRXERR_INVALID_DEVICE_NUMBER;
    if (cw.w[0] != 0) return HRXERR_UNSUPPORTED_ISODIG_MODE;
    static const uint32_t kFailures[3] = {HRXERR_UNSUPPORTED_A_DIRECTION,
                                          HRXERR_UNSUPPORTED_B_DIRECTION,
                                          HRXERR_UNSUPPORTED_C_DIRECTION};
    for (int p = 0; p < 3; ++p)
        if (cw.w[1 + p] < 0 || cw.w[1 + p] > 3) return kFailures[p];
    for (int p = 0; p < 3; ++p) {
        DigitalPort& port = b.isolatedPorts[static_cast<std::size_t>(p)];
        const int32_t code = cw.w[1 + p];
        port.configure((code & 1) ? port.mask() : 0, (code & 2) == 0, code);
    }
    return HRX_OK;
}

// Analog output options, one word per output: exactly one of bit 0 (bipolar) and bit 1
// (unipolar); bits 2 to 15 are kept and change nothing.
uint32_t configureOutputs(Board& b, const ConfigWords& cw) {
    if (cw.unit != 0) return HRXERR_INVALID_DEVICE_NUMBER;
    for (int32_t w : cw.w)
        if (static_cast<uint32_t>(w) > 0xFFFF) return HRXERR_VALUE_OUT_OF_RANGE;
    for (int32_t w : cw.w)
        if ((w & 3) == 3) return HRXERR_ILLEGAL_COMBINATION;
    for (int32_t w : cw.w)
        if ((w & 3) == 0) return HRXERR_MISSING_OPTION;
    for (int o = 0; o < kAnalogOutputs; ++o)
        b.outputs[static_cast<std::size_t>(o)].options = static_cast<uint16_t>(cw.w[o]);
    return HRX_OK;
}

// The relay configuration is mode 0 with words 1, 3, 0: relays under control, all released.
uint32_t configureRelays(Board& b, const ConfigWords& cw) {
    if (cw.unit != 0) return HRXERR_INVALID_DEVICE_NUMBER;
    if (cw.w[0] != 0 || cw.w[1] != 1 || cw.w[2] != 3 || cw.w[3] != 0)
        return HRXERR_INVALID_MODE_VALUE;
    DigitalPort& relays = b.relayGroups[0];
    relays.configure(relays.mask(), false, 1);
    return HRX_OK;
}

bool validSource(uint32_t source) {
    return source == 3 || source == 5;
}

// The interrupt runs the pacer's ticks from now on, at the period counters 0 and 1 make now.
uint32_t enableInterrupt(Engine& engine, Board& b, uint32_t source, uint64_t now) {
    if (!validSource(source)) return HRXERR_INVALID_INTERRUPT_INDEX;
    const uint64_t period = pacerPeriodTicks(b.counters.data()) * kCounterTickNs;
    if (period < kMinPacerPeriodNs) return HRXERR_INVALID_PACERCLOCK;
    b.pacer.enabled = true;
    b.pacer.source = source;
    b.pacer.enabledAt = now;
    b.pacer.periodNs = period;
    b.pacer.ticks = 0;
    b.pacer.lateness.clear();
    engine.pacerEnabled(b);
    return HRX_OK;
}

uint32_t disableInterrupt(Engine& engine, Board& b, uint32_t source, uint64_t now) {
    if (!validSource(source)) return HRXERR_INVALID_INTERRUPT_INDEX;
    b.pacer.enabled = false;
    engine.pacerDisabled(b, now);
    return HRX_OK;
}

Plan configPlan(const RequestContext& c, bool supported,
                uint32_t (*apply)(Board&, const ConfigWords&)) {
    if (!supported) return Plan::refuse(kErrorInvalidFunction);
    if (DWORD e = sizeRefusal(c, 20, 4)) return Plan::refuse(e);
    Plan p;
    p.finish = [board = c.device.board, cw = configWords(c), apply](uint64_t) {
        return Outcome{0, statusReply(apply(*board, cw))};
    };
    return p;
}

Plan handleBase(const RequestContext& c) {
    Board& b = *c.device.board;
    switch (c.code) {
        case IOCTL_HRX_GET_SERIALNO:
            if (c.outSize < 8) return Plan::refuse(kErrorInsufficientBuffer);
            return Plan::reply(Reply(8).u32(0, b.serial()).u32(4, b.info()).bytes);
        case IOCTL_HRX_FIND_BOARD:
            if (DWORD e = sizeRefusal(c, 4, 12)) return Plan::refuse(e);
            return Plan::reply(findReply(c.boards, word(c, 0)));
        case IOCTL_HRX_ENUMERATE_BOARDS:
            if (DWORD e = sizeRefusal(c, 4, 16)) return Plan::refuse(e);
            return Plan::reply(enumerateReply(c.boards, word(c, 0)));
        case IOCTL_HRX_INIT_8255_MODES:
            return configPlan(c, b.units8255() > 0, configure8255);
        case IOCTL_HRX_INIT_ISODIG_MODES:
            return configPlan(c, b.kind() == BoardKind::Dio, configureIsolated);
        case IOCTL_HRX_INIT_AOUT_MODES:
            return configPlan(c, b.kind() == BoardKind::Adc, configureOutputs);
        case IOCTL_HRX_INIT_PCI_RELAY:
            return configPlan(c, b.kind() == BoardKind::Rly, configureRelays);
        case IOCTL_HRX_ENABLE_INTERRUPT:
        case IOCTL_HRX_DISABLE_INTERRUPT: {
            if (!b.hasCounters()) return Plan::refuse(kErrorInvalidFunction);
            if (DWORD e = sizeRefusal(c, 4, 4)) return Plan::refuse(e);
            Plan p;
            p.finish = [engine = &c.engine, board = &b, source = word(c, 0),
                        enable = c.code == IOCTL_HRX_ENABLE_INTERRUPT](uint64_t now) {
                return Outcome{
                    0, statusReply(enable ? enableInterrupt(*engine, *board, source, now)
                                          : disableInterrupt(*engine, *board, source, now))};
            };
            return p;
        }
        case IOCTL_HRX_ADD_PACER_FUNCTION: {
            if (!b.hasCounters()) return Plan::refuse(kErrorInvalidFunction);
            if (DWORD e = sizeRefusal(c, 8, 8)) return Plan::refuse(e);
            return pacerFunctionPlan(c);
        }
        default:
            return Plan::refuse(kErrorInvalidFunction);
    }
}

// ---- Counters ----------------------------------------------------------------------------

Plan handleCounter(const RequestContext& c) {
    if (c.code != IOCTL_HRX_PROGRAM_COUNTER) return Plan::refuse(kErrorInvalidFunction);
    if (DWORD e = sizeRefusal(c, 4, 4)) return Plan::refuse(e);
    Plan p;
    std::array<uint8_t, 4> command{c.in[0], c.in[1], c.in[2], c.in[3]};
    p.finish = [board = c.device.board, index = c.device.index, command](uint64_t) {
        return Outcome{0,
                       statusReply(programCounter(board->counters.data(), index, command.data()))};
    };
    return p;
}

// ---- Digital ports (8255, isolated, relay groups) ----------------------------------------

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
            if (DWORD e = sizeRefusal(c, HRX_PACER_BLOCKIO_REQUEST_SIZE, 4)) return Plan::refuse(e);
            return pacerBlockIoPlan(c, port);
        default:
            return Plan::refuse(kErrorInvalidFunction);
    }
}

// ---- Analog outputs ----------------------------------------------------------------------

Plan handleAnalogOutput(const RequestContext& c) {
    AnalogOutput& out = c.device.board->outputs[static_cast<std::size_t>(c.device.index)];
    switch (c.code) {
        case IOCTL_HRX_WRITE_PORT: {
            if (c.outSize < 4) return Plan::refuse(kErrorInsufficientBuffer);
            if (c.inSize != 2 || !c.in) return Plan::refuse(kErrorInvalidParameter);
            Plan p;
            p.finish = [&out, code = readLe16(c.in)](uint64_t) {
                out.code = code;
                ++out.writes;
                return Outcome{0, statusReply(HRX_OK)};
            };
            return p;
        }
        case IOCTL_HRX_READ_PORT:
            if (c.outSize != 2) return Plan::refuse(kErrorInvalidParameter);
            {
                Plan p;
                p.finish = [&out](uint64_t) { return Outcome{0, Reply(2).u16(0, out.code).bytes}; };
                return p;
            }
        default:
            return Plan::refuse(kErrorInvalidFunction);
    }
}

// ---- Analog input group ------------------------------------------------------------------

// The conversion control byte: channel in bits 7 to 4, range code in 3 and 2, bit 1 clear,
// bit 0 the 8-channel (differential) mode. Returns the status word of a byte that is wrong.
uint32_t checkControlByte(uint8_t control, uint32_t range) {
    if (control & 2) return HRXERR_INVALID_MODE_VALUE;
    if (range != static_cast<uint32_t>((control >> 2) & 3)) return HRXERR_INVALID_GAIN_VALUE;
    if ((control & 1) && (control >> 4) > 7) return HRXERR_INVALID_CHANNEL_NUMBER;
    return HRX_OK;
}

uint64_t channelSeed(const Board& b, int channel) {
    return hrx::sim::channelSeed(b.serial(), channel);
}

int16_t channelSample(const Board& b, int channel, int range, bool differential, uint64_t t) {
    double v = b.signals[static_cast<std::size_t>(channel)].volts(t, channelSeed(b, channel));
    if (differential)
        v -= b.signals[static_cast<std::size_t>(channel + 8)].volts(t, channelSeed(b, channel + 8));
    return sampleCode(v, range);
}

Plan conversionPlan(const RequestContext& c) {
    if (DWORD e = sizeRefusal(c, 3, 4)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t control = c.in[0];
    uint32_t status = checkControlByte(control, c.in[2]);
    if (status == HRX_OK && b.block.active) status = HRXERR_STILL_ACQUIRING;
    if (status != HRX_OK) return Plan::reply(Reply(4).u16(0, static_cast<uint16_t>(status)).bytes);
    const int range = (control >> 2) & 3;
    // The converter takes one conversion at a time: a conversion asked for while another is
    // under way starts when that one ends. The input is held when the conversion starts.
    const uint64_t start = std::max(c.now, b.converterFreeAt);
    b.converterFreeAt = start + conversionTimeNs(range);
    Plan p;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    p.finish = [board = &b, channel = control >> 4, range, differential = (control & 1) != 0,
                start](uint64_t) {
        const int16_t sample = channelSample(*board, channel, range, differential, start);
        return Outcome{0, Reply(4).u16(0, HRX_OK).u16(2, static_cast<uint16_t>(sample)).bytes};
    };
    return p;
}

Plan calibrationPlan(const RequestContext& c) {
    if (DWORD e = sizeRefusal(c, 1, 12)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t request = c.in[0];
    if (request & ~0x0Cu) return Plan::reply(Reply(12).u32(0, HRXERR_INVALID_GAIN_VALUE).bytes);
    if (b.block.active) return Plan::reply(Reply(12).u32(0, HRXERR_STILL_ACQUIRING).bytes);
    const int range = request >> 2;
    const uint64_t start = std::max(c.now, b.converterFreeAt);
    b.converterFreeAt = start + kCalibrationTimeNs;
    Plan p;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    p.finish = [serial = b.serial(), range](uint64_t) {
        return Outcome{0, Reply(12)
                              .u32(0, HRX_OK)
                              .u32(4, static_cast<uint32_t>(calibrationOffset(serial, range)))
                              .u32(8, calibrationGain(serial, range))
                              .bytes};
    };
    return p;
}

// Samples of a block acquisition go straight into the caller's HRXBUFFER: `count` at offset 4,
// the samples from offset 8.
struct BlockWriter {
    uint8_t* buffer;
    Board* board;
    uint32_t samples;
    int channel;  // mode 1: the last channel of the scan
    int range;
    bool differential;
    bool scan;
    uint64_t start;
    uint64_t period;
    uint32_t written = 0;

    uint64_t sampleTime(uint32_t i) const { return start + (i + 1ull) * period; }

    uint64_t step(uint64_t upTo) {
        const uint32_t before = written;
        if (!scan && !differential) fillFromOneChannel(upTo);
        while (written < samples && sampleTime(written) <= upTo) {
            const int ch =
                scan ? static_cast<int>(written % static_cast<uint32_t>(channel + 1)) : channel;
            const int16_t s = channelSample(*board, ch, range, differential, sampleTime(written));
            uint8_t bytes[2];
            writeLe16(bytes, static_cast<uint16_t>(s));
            std::memcpy(buffer + 8 + 2ull * written, bytes, 2);
            ++written;
        }
        if (written != before) storeCount();
        return written < samples ? sampleTime(written) : Timeline::kNever;
    }

    // The samples due by `upTo` of a single-ended channel, in passes over its signal.
    void fillFromOneChannel(uint64_t upTo) {
        if (upTo < start + period) return;
        const uint64_t due = std::min<uint64_t>(samples, (upTo - start) / period);
        const Signal& signal = board->signals[static_cast<std::size_t>(channel)];
        int16_t chunk[2048];
        while (written < due) {
            const auto n = static_cast<uint32_t>(std::min<uint64_t>(due - written, 2048));
            signal.sampleBlock(sampleTime(written), period, n, channelSeed(*board, channel), range,
                               chunk);
            uint8_t* at = buffer + 8 + 2ull * written;
            for (uint32_t k = 0; k < n; ++k) writeLe16(at + 2 * k, static_cast<uint16_t>(chunk[k]));
            written += n;
        }
    }

    void storeCount() {
        uint8_t* field = buffer + 4;
        if (reinterpret_cast<uintptr_t>(field) % alignof(uint32_t) == 0) {
            __atomic_store_n(reinterpret_cast<uint32_t*>(field), written, __ATOMIC_RELEASE);
        } else {
            uint8_t bytes[4];
            writeLe32(bytes, written);
            std::memcpy(field, bytes, 4);
        }
    }
};

Plan blockPlan(const RequestContext& c) {
    if (DWORD e = sizeRefusal(c, HRX_BLOCK_AIN_REQUEST_SIZE, 4)) return Plan::refuse(e);
    Board& b = *c.device.board;
    const uint8_t mode = c.in[0];
    const uint8_t control = c.in[1];
    const uint32_t range = word(c, 4);
    const uintptr_t address = requestAddress(c.in, 8, 16);
    const uint32_t samples = word(c, 12);
    // Null and the lowest pages are never a caller's buffer; elsewhere the header and the
    // data area the samples need must be memory the caller can read and write.
    if (address < 0x10000) return Plan::refuse(kErrorNoAccess);
    uint8_t* buffer = reinterpret_cast<uint8_t*>(address);
    if (!accessible(buffer, 8) ||
        !accessible(buffer + 8, std::min<uint64_t>(2ull * samples, readLe32(buffer))))
        return Plan::refuse(kErrorNoAccess);

    uint32_t status = mode > 2 ? HRXERR_INVALID_MODE_VALUE : checkControlByte(control, range);
    uint32_t size = 0;
    std::memcpy(&size, buffer, 4);  // the buffer is little-endian like the host
    if (status == HRX_OK && b.block.active) status = HRXERR_STILL_ACQUIRING;
    if (status == HRX_OK && 2ull * samples > size) status = HRXERR_BUFFER_TOO_SMALL;
    const int rangeCode = static_cast<int>(range & 3);
    uint64_t period = conversionTimeNs(rangeCode);  // mode 2: the converter's fastest rate
    if (status == HRX_OK && mode != 2) {
        period = sampleClockTicks(b.counters.data()) * kCounterTickNs;
        if (period < conversionTimeNs(rangeCode)) status = HRXERR_INVALID_SAMPLE_FREQ;
    }
    if (status == HRX_OK && samples > 0 && period > (uint64_t{1} << 62) / samples)
        status = HRXERR_INVALID_SAMPLE_FREQ;
    if (status != HRX_OK) return Plan::status(status);

    auto writer = std::make_shared<BlockWriter>(
        BlockWriter{buffer, &b, samples, control >> 4, rangeCode, (control & 1) != 0, mode == 1,
                    std::max(c.now, b.converterFreeAt), period});
    Plan p;
    p.finish = [writer](uint64_t) {
        writer->step(Timeline::kNever);
        writer->storeCount();
        writer->board->block.active = false;
        return Outcome{0, statusReply(HRX_OK)};
    };
    if (samples == 0) return p;
    b.block.active = true;
    b.converterFreeAt = writer->start + samples * period;
    p.pending = true;
    p.duration = b.converterFreeAt - c.now;
    p.firstStep = writer->sampleTime(0);
    p.step = [writer](uint64_t upTo) { return writer->step(upTo); };
    p.abandon = [board = &b] { board->block.active = false; };
    return p;
}

Plan handleAnalogInput(const RequestContext& c) {
    switch (c.code) {
        case IOCTL_HRX_READ_PORT:
            return conversionPlan(c);
        case IOCTL_HRX_AUTOCAL_AIN:
            return calibrationPlan(c);
        case IOCTL_HRX_READ_BLOCK_AIN:
            return blockPlan(c);
        default:
            return Plan::refuse(kErrorInvalidFunction);
    }
}

// ---- Watchdog ----------------------------------------------------------------------------

Plan handleWatchdog(const RequestContext& c) {
    Watchdog& wd = c.device.board->watchdog;
    Plan p;
    switch (c.code) {
        case IOCTL_HRX_WATCHDOG: {
            if (DWORD e = sizeRefusal(c, 2, 1)) return Plan::refuse(e);
            const uint8_t op = c.in[0], value = c.in[1];
            if (op > kWatchdogSetTimeout || (op == kWatchdogSetTimeout && value == 0))
                return Plan::refuse(kErrorInvalidParameter);
            p.finish = [&wd, op, value](uint64_t now) {
                wd.operate(op, value, now);
                return Outcome{0, Reply(1).u8(0, static_cast<uint8_t>(wd.statusBits(now))).bytes};
            };
            return p;
        }
        case IOCTL_HRX_SET_WDT: {
            if (DWORD e = sizeRefusal(c, 20, 4)) return Plan::refuse(e);
            std::array<uint8_t, 20> block{};
            std::memcpy(block.data(), c.in, 20);
            p.finish = [&wd, block](uint64_t now) {
                return Outcome{0, statusReply(wd.set(block.data(), now))};
            };
            return p;
        }
        case IOCTL_HRX_READ_WDT:
            if (c.outSize < 14) return Plan::refuse(kErrorInsufficientBuffer);
            p.finish = [&wd](uint64_t now) {
                wd.update(now);
                Reply r(14);
                wd.read(r.bytes.data(), now);
                return Outcome{0, r.bytes};
            };
            return p;
        default:
            return Plan::refuse(kErrorInvalidFunction);
    }
}

}  // namespace

// Whether `size` bytes at `address` can be read and written: the range must lie in mappings of
// the process that allow both (on Linux, from /proc/self/maps; elsewhere the caller is
// trusted). Looking the address up never touches the memory, so an address that is not there
// is refused instead of faulting.
bool accessible(uint8_t* address, uint64_t size) {
#ifdef __linux__
    if (size == 0) return true;
    const auto begin = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(address));
    if (size > UINT64_MAX - begin) return false;
    const uint64_t end = begin + size;
    std::FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return true;
    uint64_t covered = begin;
    bool ok = false;
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long long low = 0, high = 0;
        char perms[5] = "";
        if (std::sscanf(line, "%llx-%llx %4s", &low, &high, perms) != 3) continue;
        if (high <= covered) continue;
        if (low > covered || perms[0] != 'r' || perms[1] != 'w') break;  // a gap, or read-only
        covered = high;
        if (covered >= end) {
            ok = true;
            break;
        }
    }
    std::fclose(maps);
    return ok;
#else
    (void)address;
    (void)size;
    return true;
#endif
}

uintptr_t requestAddress(const uint8_t* in, DWORD low, DWORD high) {
    uint64_t address = readLe32(in + low);
    if (sizeof(void*) > 4) address |= static_cast<uint64_t>(readLe32(in + high)) << 32;
    return static_cast<uintptr_t>(address);
}

int requestKind(const Device& device, DWORD code) {
    switch (code) {
        case IOCTL_HRX_GET_SERIALNO:
            return HRXSIM_REQ_SERIAL;
        case IOCTL_HRX_READ_PORT:
            return device.kind == DeviceKind::AnalogInput ? HRXSIM_REQ_CONVERSION
                                                          : HRXSIM_REQ_PORT_READ;
        case IOCTL_HRX_WRITE_PORT:
            return HRXSIM_REQ_PORT_WRITE;
        case IOCTL_HRX_WRITE_BIT:
            return HRXSIM_REQ_BIT_WRITE;
        case IOCTL_HRX_INIT_8255_MODES:
        case IOCTL_HRX_INIT_ISODIG_MODES:
        case IOCTL_HRX_INIT_AOUT_MODES:
        case IOCTL_HRX_INIT_PCI_RELAY:
            return HRXSIM_REQ_CONFIGURE;
        case IOCTL_HRX_PROGRAM_COUNTER:
            return HRXSIM_REQ_COUNTER;
        case IOCTL_HRX_ENABLE_INTERRUPT:
        case IOCTL_HRX_DISABLE_INTERRUPT:
            return HRXSIM_REQ_INTERRUPT;
        case IOCTL_HRX_ADD_PACER_FUNCTION:
            return HRXSIM_REQ_PACER_FUNCTION;
        case IOCTL_HRX_ADD_PACER_BLOCKIO:
            return HRXSIM_REQ_PACER_BLOCKIO;
        case IOCTL_HRX_AUTOCAL_AIN:
            return HRXSIM_REQ_CALIBRATION;
        case IOCTL_HRX_READ_BLOCK_AIN:
            return HRXSIM_REQ_BLOCK_AIN;
        case IOCTL_HRX_WATCHDOG:
            return HRXSIM_REQ_WATCHDOG;
        case IOCTL_HRX_SET_WDT:
            return HRXSIM_REQ_WDT_SET;
        case IOCTL_HRX_READ_WDT:
            return HRXSIM_REQ_WDT_READ;
        case IOCTL_HRX_FIND_BOARD:
        case IOCTL_HRX_ENUMERATE_BOARDS:
            return HRXSIM_REQ_DISCOVERY;
        default:
            return HRXSIM_REQ_OTHER;
    }
}

DWORD replySize(DWORD code, DWORD outSize) {
    DWORD size = 4;
    switch (code) {
        case IOCTL_HRX_GET_SERIALNO:
        case IOCTL_HRX_ADD_PACER_FUNCTION:
            size = 8;
            break;
        case IOCTL_HRX_FIND_BOARD:
        case IOCTL_HRX_AUTOCAL_AIN:
            size = 12;
            break;
        case IOCTL_HRX_ENUMERATE_BOARDS:
            size = 16;
            break;
        case IOCTL_HRX_READ_WDT:
            size = 14;
            break;
        case IOCTL_HRX_WATCHDOG:
            size = 1;
            break;
        case IOCTL_HRX_WRITE_BIT:
            size = 0;
            break;
        default:
            break;
    }
    return size < outSize ? size : outSize;
}

uint32_t enablePacerInterrupt(Engine& engine, Board& board, uint32_t source, uint64_t now) {
    return enableInterrupt(engine, board, source, now);
}

PortTransfer checkPortTransfer(const DigitalPort& port, DWORD code, const uint8_t* in, DWORD inSize,
                               DWORD outSize) {
    const DWORD width = port.width() / 8;
    PortTransfer t{0, code, 0, 0};
    switch (code) {
        case IOCTL_HRX_READ_PORT:
            // The reply's size is the transfer: one byte on an 8-bit port, two on a 16-bit one.
            if (outSize != width) t.refusal = kErrorInvalidParameter;
            return t;
        case IOCTL_HRX_WRITE_PORT:
            if (outSize < 4) {
                t.refusal = kErrorInsufficientBuffer;
            } else if (inSize == 0 || !in) {
                t.refusal = kErrorInvalidParameter;
            } else if (port.outputs() == 0) {
                // The direction comes first: a write of any width to an input port is refused so.
                t.refusal = kErrorNotMapped;
            } else if (inSize != width) {
                t.refusal = kErrorInvalidParameter;
            } else {
                t.value = width == 1 ? in[0] : readLe16(in);
            }
            return t;
        case IOCTL_HRX_WRITE_BIT:
            if (inSize < 2 || !in) {
                t.refusal = kErrorInvalidParameter;
            } else if (port.outputs() == 0) {
                t.refusal = kErrorNotMapped;
            } else if (in[0] >= port.width() || in[1] > 1) {
                t.refusal = kErrorInvalidParameter;
            } else if (!((port.outputs() >> in[0]) & 1)) {
                t.refusal = kErrorNotMapped;
            } else {
                t.bit = in[0];
                t.value = in[1];
            }
            return t;
        default:
            t.refusal = kErrorInvalidFunction;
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
            if (port.outputs() == 0) return kErrorNotMapped;
            port.write(t.value);
            writeLe32(reply, HRX_OK);
            *size = 4;
            return 0;
        case IOCTL_HRX_WRITE_BIT:
            if (!((port.outputs() >> t.bit) & 1)) return kErrorNotMapped;
            port.writeBit(t.bit, t.value != 0);
            return 0;
        default:
            return kErrorInvalidFunction;
    }
}

Plan handleRequest(const RequestContext& c) {
    switch (c.device.kind) {
        case DeviceKind::Base:
            return handleBase(c);
        case DeviceKind::Counter:
            return handleCounter(c);
        case DeviceKind::Port8255:
        case DeviceKind::IsolatedPort:
        case DeviceKind::Relay:
            return handlePort(c, *portOf(c.device));
        case DeviceKind::AnalogInput:
            return handleAnalogInput(c);
        case DeviceKind::AnalogOutput:
            return handleAnalogOutput(c);
        case DeviceKind::Watchdog:
            return handleWatchdog(c);
    }
    return Plan::refuse(kErrorInvalidFunction);
}

}  // namespace hrx::sim
