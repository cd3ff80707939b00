// The base device of every board: its identity, the discovery of the installed boards, the
// configuration requests and the pacer requests of boards with counters.
#include "hrxdll32.h"
#include "hrxioctl.h"
#include "pacer_requests.h"
#include "requests.h"

namespace hrx::sim {

namespace {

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
    ConfigWords cw{requestWord(c, 0), {}};
    for (int i = 0; i < 4; ++i) cw.w[i] = static_cast<int32_t>(requestWord(c, 4 + 4 * i));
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

Plan configPlan(const RequestContext& c, bool supported,
                uint32_t (*apply)(Board&, const ConfigWords&)) {
    if (!supported) return Plan::refuse(ERROR_INVALID_FUNCTION);
    if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
    Plan p;
    p.finish = [board = c.device.board, cw = configWords(c), apply](uint64_t) {
        return Outcome{0, statusReply(apply(*board, cw))};
    };
    return p;
}

}  // namespace

Plan handleBase(const RequestContext& c) {
    Board& b = *c.device.board;
    switch (c.code) {
        case IOCTL_HRX_GET_SERIALNO:
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return Plan::reply(Reply(8).u32(0, b.serial()).u32(4, b.info()).bytes);
        case IOCTL_HRX_FIND_BOARD:
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return Plan::reply(findReply(c.boards, requestWord(c, 0)));
        case IOCTL_HRX_ENUMERATE_BOARDS:
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return Plan::reply(enumerateReply(c.boards, requestWord(c, 0)));
        case IOCTL_HRX_INIT_8255_MODES:
            return configPlan(c, b.units8255() > 0, configure8255);
        case IOCTL_HRX_INIT_ISODIG_MODES:
            return configPlan(c, b.kind() == BoardKind::Dio, configureIsolated);
        case IOCTL_HRX_INIT_AOUT_MODES:
            return configPlan(c, b.kind() == BoardKind::Adc, configureOutputs);
        case IOCTL_HRX_INIT_PCI_RELAY:
            return configPlan(c, b.kind() == BoardKind::Rly, configureRelays);
        case IOCTL_HRX_ENABLE_INTERRUPT:
        case IOCTL_HRX_DISABLE_INTERRUPT:
            if (!b.hasCounters()) return Plan::refuse(ERROR_INVALID_FUNCTION);
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return pacerInterruptPlan(c, c.code == IOCTL_HRX_ENABLE_INTERRUPT);
        case IOCTL_HRX_ADD_PACER_FUNCTION:
            if (!b.hasCounters()) return Plan::refuse(ERROR_INVALID_FUNCTION);
            if (DWORD e = layoutRefusal(c)) return Plan::refuse(e);
            return pacerFunctionPlan(c);
        default:
            return Plan::refuse(ERROR_INVALID_FUNCTION);
    }
}

}  // namespace hrx::sim
