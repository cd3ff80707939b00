// The C control interface of the simulated boards (hrxsim.h).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "hrxsim.h"
#include "install.h"
#include "platform/driver.h"
#include "remote_controls.h"
#include "simulator.h"

using hrx::sim::Board;
using hrx::sim::BoardEntry;
using hrx::sim::BoardKind;
using hrx::sim::Device;
using hrx::sim::DeviceKind;
using hrx::sim::DigitalPort;
using hrx::sim::Simulator;

namespace hrx::sim {
void installSimulator() {
    (void)Simulator::instance();
}

namespace {
// Null means that the controls act on the simulator in this process.
std::atomic<const RemoteControls*> gRemote{nullptr};
}  // namespace

// Only the pointer is kept, so the table must outlive its use by the controls. The release store
// pairs with the acquire load in remoteControls, so a thread that sees the pointer also sees the
// table's contents.
void routeControls(const RemoteControls* remote) {
    gRemote.store(remote, std::memory_order_release);
}

const RemoteControls* remoteControls() {
    // The boards a control acts on are those the program's devices reach: a control before
    // the first open chooses the driver, as that open would.
    static const bool chosen = [] {
        // Runs once; other threads calling in meanwhile wait for it to finish. Nothing called from
        // here may use a control that goes through remoteControls on the same thread, as that
        // would re-enter the initialization of `chosen`.
        hrx::driver::installDefaultDriver();
        return true;
    }();
    (void)chosen;
    // Loaded after the driver is chosen, so that a route set during the installation already
    // applies to this first control.
    return gRemote.load(std::memory_order_acquire);
}
}  // namespace hrx::sim

namespace {

Simulator& sim() {
    return Simulator::instance();
}

// A null name becomes an empty string, since building a std::string from a null pointer is
// undefined.
std::string text(const char* s) {
    return s ? std::string(s) : std::string();
}

// Writes *out only on success; callers must not read it after a false return.
bool validKind(int kind, BoardKind* out) {
    const auto k = hrx::sim::kindFromNumber(kind);
    if (!k) return false;
    *out = *k;
    return true;
}

// Runs `f(board)` on the named board with the lock held.
template <typename F>
int onBoard(const char* name, F&& f) {
    // The name is checked before the lock is taken. Lookup and `f` share one hold of the lock, so
    // the board cannot change between them. For the same reason `f` uses the simulator's Locked
    // calls, such as startPacerLocked, and its result becomes the control's result.
    if (!name) return HRXSIM_ERR_ARGUMENT;
    return sim().withLock([&]() -> int {
        Board* b = sim().findBoardLocked(name);
        if (!b) return HRXSIM_ERR_NO_BOARD;
        return f(*b);
    });
}

// Runs `f(device)` on the named device with the lock held.
template <typename F>
int onDevice(const char* name, F&& f) {
    if (!name) return HRXSIM_ERR_ARGUMENT;
    return sim().withLock([&]() -> int {
        Device* d = sim().findDeviceLocked(name);
        // Finding the device says nothing about its kind: each `f` must check the kind, or test
        // portOf for null, before it uses the index or the port.
        if (!d) return HRXSIM_ERR_NO_DEVICE;
        return f(*d);
    });
}

// Returns the full length even when the copy is cut short. Twelve characters into a buffer of 8
// store seven and a terminator and return 12, so a caller can ask with a null buffer first and
// then allocate the length plus one.
int copyText(const std::string& s, char* out, size_t size) {
    if (out && size > 0) std::snprintf(out, size, "%s", s.c_str());
    return static_cast<int>(s.size());
}

}  // namespace

extern "C" {

// ---- Board set ---------------------------------------------------------------------------

int hrxsim_reset(int set) {
    // When a route is set, the whole call is handed over before any argument is checked, so the
    // remote side decides on bad arguments. The other routed controls follow the same order.
    if (const auto* remote = hrx::sim::remoteControls()) return remote->reset(set);
    if (set != HRXSIM_SET_DEFAULT && set != HRXSIM_SET_NONE) return HRXSIM_ERR_ARGUMENT;
    // The settings are reset before the boards are replaced, so they are already back to their
    // initial state whatever replaceBoards returns.
    sim().resetSettings();
    return sim().replaceBoards(set == HRXSIM_SET_DEFAULT ? hrx::sim::defaultBoardSet()
                                                         : std::vector<BoardEntry>{});
}

int hrxsim_add_board(int kind, int number, uint32_t serial, uint32_t info) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->add_board(kind, number, serial, info);
    BoardKind k;
    if (!validKind(kind, &k) || number < 0 || number > hrx::sim::kMaxBoardNumber)
        return HRXSIM_ERR_ARGUMENT;
    // Serial and info are passed on as given; hrxsim_default_serial and hrxsim_default_info supply
    // the usual values to a caller that wants them.
    return sim().addBoard({k, number, serial, info});
}

int hrxsim_remove_board(int kind, int number) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->remove_board(kind, number);
    BoardKind k;
    if (!validKind(kind, &k)) return HRXSIM_ERR_ARGUMENT;
    // Only the kind is checked here; the number goes on as it is, and removeBoard's result is
    // returned.
    return sim().removeBoard(k, number);
}

// A plain calculation that needs no board, so it skips remoteControls and does not cause a driver
// to be chosen. An unknown kind gives 0; the number is not checked.
uint32_t hrxsim_default_serial(int kind, int number) {
    BoardKind k;
    return validKind(kind, &k) ? hrx::sim::defaultSerial(k, number) : 0;
}

uint32_t hrxsim_default_info(int kind, int number) {
    BoardKind k;
    return validKind(kind, &k) ? hrx::sim::defaultInfo(k, number) : 0;
}

int hrxsim_set_boards(const char* text) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->set_boards(text);
    if (!text) return HRXSIM_ERR_ARGUMENT;
    const auto parsed = hrx::sim::parseBoardSet(text);
    // The text is parsed in full before anything changes, so a refused text leaves the current
    // boards in place. The duplicate flag separates a well-formed text with a clash from one that
    // cannot be read.
    if (!parsed.ok) return parsed.duplicate ? HRXSIM_ERR_EXISTS : HRXSIM_ERR_SYNTAX;
    return sim().replaceBoards(parsed.boards);
}

int hrxsim_check_boards(const char* text, char* message, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->check_boards(text, message, size);
    if (!text) return HRXSIM_ERR_ARGUMENT;
    const auto parsed = hrx::sim::parseBoardSet(text);
    // Copied before the result is tested, so that a valid text overwrites an old message in the
    // buffer with an empty one. With a null text the buffer is not written.
    copyText(parsed.message, message, size);
    if (!parsed.ok) return parsed.duplicate ? HRXSIM_ERR_EXISTS : HRXSIM_ERR_SYNTAX;
    return HRXSIM_OK;
}

int hrxsim_get_boards(char* out, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_boards(out, size);
    return copyText(hrx::sim::formatBoardSet(sim().boardEntries()), out, size);
}

int hrxsim_board_count(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->board_count();
    return static_cast<int>(sim().boardEntries().size());
}

// ---- Inputs ------------------------------------------------------------------------------

int hrxsim_set_lines(const char* device, uint32_t lines) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->set_lines(device, lines);
    return onDevice(device, [&](Device& d) {
        DigitalPort* p = hrx::sim::portOf(d);
        // Base, counter, analog and watchdog devices exist but have no digital port, so they are
        // reported as if the device were not found.
        if (!p) return HRXSIM_ERR_NO_DEVICE;
        p->setLines(lines);
        return HRXSIM_OK;
    });
}

int hrxsim_wire(const char* deviceA, const char* deviceB) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->wire(deviceA, deviceB);
    if (!deviceA || !deviceB) return HRXSIM_ERR_ARGUMENT;
    // Both lookups and the connection happen under one hold of the lock, so neither device can go
    // away in between. That is why onDevice, which handles a single name, is not used.
    return sim().withLock([&]() -> int {
        Device* a = sim().findDeviceLocked(deviceA);
        Device* b = sim().findDeviceLocked(deviceB);
        if (!a || !b) return HRXSIM_ERR_NO_DEVICE;
        DigitalPort* pa = hrx::sim::portOf(*a);
        DigitalPort* pb = hrx::sim::portOf(*b);
        if (!pa || !pb) return HRXSIM_ERR_NO_DEVICE;
        // Compares the ports rather than the names, so two spellings that lead to the same port
        // are caught as well.
        if (pa == pb) return HRXSIM_ERR_ARGUMENT;
        DigitalPort::connect(*pa, *pb);
        return HRXSIM_OK;
    });
}

int hrxsim_unwire(const char* device) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->unwire(device);
    return onDevice(device, [&](Device& d) {
        DigitalPort* p = hrx::sim::portOf(d);
        if (!p) return HRXSIM_ERR_NO_DEVICE;
        p->disconnect();
        return HRXSIM_OK;
    });
}

int hrxsim_set_signal(const char* board, int channel, int shape, double amplitude, double offset,
                      double frequency) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->set_signal(board, channel, shape, amplitude, offset, frequency);
    if (channel < 0 || channel >= hrx::sim::kAnalogChannels) return HRXSIM_ERR_ARGUMENT;
    // The range test relies on the shape constants being consecutive, with constant the lowest and
    // noise the highest.
    if (shape < HRXSIM_SIGNAL_CONSTANT || shape > HRXSIM_SIGNAL_NOISE) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (b.kind() != BoardKind::Adc) return HRXSIM_ERR_NO_BOARD;
        // Replaces the whole signal. The null source undoes an earlier hrxsim_wire_analog on this
        // channel, so the channel follows the shape again.
        b.signals[static_cast<std::size_t>(channel)] =
            hrx::sim::Signal{shape, amplitude, offset, frequency, nullptr};
        return HRXSIM_OK;
    });
}

int hrxsim_get_signal(const char* board, int channel, HRXSIM_SIGNAL_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->get_signal(board, channel, state);
    if (!state || channel < 0 || channel >= hrx::sim::kAnalogChannels) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (b.kind() != BoardKind::Adc) return HRXSIM_ERR_NO_BOARD;
        // A channel with a source follows an analog output, so its own shape and values do not
        // apply: it is reported as constant, with the second field 1 and the numbers zero.
        const auto& s = b.signals[static_cast<std::size_t>(channel)];
        *state = s.source ? HRXSIM_SIGNAL_STATE{HRXSIM_SIGNAL_CONSTANT, 1, 0, 0, 0}
                          : HRXSIM_SIGNAL_STATE{s.shape, 0, s.amplitude, s.offset, s.frequency};
        return HRXSIM_OK;
    });
}

int hrxsim_wire_analog(const char* output, const char* board, int channel) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->wire_analog(output, board, channel);
    if (!output || !board || channel < 0 || channel >= hrx::sim::kAnalogChannels)
        return HRXSIM_ERR_ARGUMENT;
    return sim().withLock([&]() -> int {
        Device* out = sim().findDeviceLocked(output);
        if (!out || out->kind != DeviceKind::AnalogOutput) return HRXSIM_ERR_NO_DEVICE;
        Board* b = sim().findBoardLocked(board);
        if (!b || b->kind() != BoardKind::Adc) return HRXSIM_ERR_NO_BOARD;
        hrx::sim::Signal s;
        // The channel keeps a pointer to the output's state, not a copy of its voltage, so later
        // writes to the output show up on the input. The pointer still holds after powerUp, which
        // resets the outputs in place.
        s.source = &out->board->outputs[static_cast<std::size_t>(out->index)];
        b->signals[static_cast<std::size_t>(channel)] = s;
        return HRXSIM_OK;
    });
}

int hrxsim_channel_sample(const char* board, int channel, int range, int differential,
                          uint64_t time_ns, double* volts, int16_t* sample) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->channel_sample(board, channel, range, differential, time_ns, volts, sample);
    // A differential reading also uses channel + 8, so 7 is the last valid channel: it pairs
    // inputs 7 and 15.
    if (range < 0 || range > 3 || channel < 0 || channel > (differential ? 7 : 15))
        return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (b.kind() != BoardKind::Adc) return HRXSIM_ERR_NO_BOARD;
        // The voltage is worked out for the time the caller gives, not for the simulator's current
        // time. Either result pointer may be null if the caller wants only the other.
        const double v = b.channelVolts(channel, differential != 0, time_ns);
        if (volts) *volts = v;
        if (sample) *sample = hrx::sim::sampleCode(v, range);
        return HRXSIM_OK;
    });
}

// ---- Outputs and state -------------------------------------------------------------------

int hrxsim_get_port(const char* device, HRXSIM_PORT_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_port(device, state);
    if (!state) return HRXSIM_ERR_ARGUMENT;
    return onDevice(device, [&](Device& d) {
        DigitalPort* p = hrx::sim::portOf(d);
        if (!p) return HRXSIM_ERR_NO_DEVICE;
        *state = HRXSIM_PORT_STATE{p->width(), p->outputs(),   p->latch(),    p->lines(),
                                   p->read(),  p->direction(), p->inverted(), p->writes()};
        return HRXSIM_OK;
    });
}

int hrxsim_get_aout(const char* output, HRXSIM_AOUT_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_aout(output, state);
    if (!state) return HRXSIM_ERR_ARGUMENT;
    return onDevice(output, [&](Device& d) {
        // The index means something different for each kind, so this test must come before it is
        // used on outputs: a Port8255 device can have index 5, which counts ports.
        if (d.kind != DeviceKind::AnalogOutput) return HRXSIM_ERR_NO_DEVICE;
        const auto& o = d.board->outputs[static_cast<std::size_t>(d.index)];
        *state = HRXSIM_AOUT_STATE{o.code, o.options, o.volts(), o.writes};
        return HRXSIM_OK;
    });
}

int hrxsim_get_counter(const char* device, HRXSIM_COUNTER_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_counter(device, state);
    if (!state) return HRXSIM_ERR_ARGUMENT;
    return onDevice(device, [&](Device& d) {
        // As with the outputs, only a counter device's index is a place in the counters array.
        if (d.kind != DeviceKind::Counter) return HRXSIM_ERR_NO_DEVICE;
        const auto& c = d.board->counters[static_cast<std::size_t>(d.index)];
        *state = HRXSIM_COUNTER_STATE{c.programmed, c.control,   c.input,   c.count,
                                      c.mode(),     c.divisor(), c.commands};
        return HRXSIM_OK;
    });
}

int hrxsim_get_pacer(const char* board, HRXSIM_PACER_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_pacer(board, state);
    if (!state) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (!b.hasCounters()) return HRXSIM_ERR_NO_DEVICE;
        // The period comes from the counters as they stand now. The pacer's own periodNs was taken
        // when it was enabled, so the two can differ if the counters were reprogrammed since. A
        // board without counters has no pacer to report.
        const uint64_t period = hrx::sim::pacerPeriodTicks(b.counters.data());
        *state = HRXSIM_PACER_STATE{b.pacer.enabled, b.pacer.source,
                                    period * hrx::sim::kCounterTickNs, b.pacer.ticks};
        return HRXSIM_OK;
    });
}

int hrxsim_start_pacer(const char* board, uint32_t counts) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->start_pacer(board, counts);
    // The upper limit keeps the cast to 16 bits exact; 0x10000 would otherwise turn into 0.
    if (counts < 40 || counts > 0xFFFF) return HRXSIM_ERR_ARGUMENT;
    return onBoard(
        board, [&](Board& b) { return sim().startPacerLocked(b, static_cast<uint16_t>(counts)); });
}

int hrxsim_pacer_lateness(const char* board, int64_t* lateness_ns, int count) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->pacer_lateness(board, lateness_ns, count);
    if (!lateness_ns || count < 0) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (!b.hasCounters()) return HRXSIM_ERR_NO_DEVICE;
        const auto& ring = b.pacer.lateness;
        const std::size_t kept = ring.size();
        // The caller may ask for more than is kept; the number actually copied is the return
        // value.
        const std::size_t n = std::min(kept, static_cast<std::size_t>(count));
        // The ring's oldest entry is at ticks % kept once it has wrapped, else at 0.
        const std::size_t oldest = kept < b.pacer.kLatenessKept ? 0 : b.pacer.ticks % kept;
        // Copies the newest n entries, oldest of them first. After 5000 ticks in a full ring of
        // 4096, the oldest is at 5000 % 4096 = 904; for n = 3 the indexes are 901, 902 and 903,
        // which hold ticks 4998 to 5000. With an empty ring n is 0, so the division by `kept` is
        // never reached.
        for (std::size_t i = 0; i < n; ++i) lateness_ns[i] = ring[(oldest + kept - n + i) % kept];
        return static_cast<int>(n);
    });
}

int hrxsim_get_watchdog(const char* board, HRXSIM_WATCHDOG_STATE* state) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->get_watchdog(board, state);
    if (!state) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (b.kind() != BoardKind::Wdt) return HRXSIM_ERR_NO_DEVICE;
        // The clock is read once and used for both the update and the time left, so the reported
        // fields describe the same moment. The update comes first because the state may have to
        // catch up with time that has passed since the last access.
        const uint64_t now = sim().nowLocked();
        b.watchdog.update(now);
        const auto& w = b.watchdog;
        *state = HRXSIM_WATCHDOG_STATE{w.enabled(),       w.tripped(),   w.timeoutMs(),
                                       w.timeLeftMs(now), w.warningMs(), w.trips()};
        return HRXSIM_OK;
    });
}

int hrxsim_get_calibration(const char* board, int range, int32_t* offset, uint32_t* gain) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->get_calibration(board, range, offset, gain);
    if (range < 0 || range > 3) return HRXSIM_ERR_ARGUMENT;
    return onBoard(board, [&](Board& b) {
        if (b.kind() != BoardKind::Adc) return HRXSIM_ERR_NO_BOARD;
        // The values depend only on the serial number and the range, so a board added again with
        // the same serial has the same calibration. Either pointer may be null.
        if (offset) *offset = hrx::sim::calibrationOffset(b.serial(), range);
        if (gain) *gain = hrx::sim::calibrationGain(b.serial(), range);
        return HRXSIM_OK;
    });
}

// ---- Completion, faults, trace -----------------------------------------------------------

int hrxsim_set_completion(int kind, int how, uint64_t delay_ns) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->set_completion(kind, how, delay_ns);
    return sim().setCompletion(kind, how, delay_ns);
}

int hrxsim_pending_count(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->pending_count();
    return sim().pendingCount();
}

int hrxsim_wait_pending(int count, uint32_t timeout_ms) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->wait_pending(count, timeout_ms);
    return sim().waitPending(count, timeout_ms);
}

int hrxsim_inject_fault(int kind, const char* device, int action, uint32_t value, uint32_t count) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->inject_fault(kind, device, action, value, count);
    return sim().injectFault(kind, text(device), action, value, count);
}

int hrxsim_clear_faults(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->clear_faults();
    sim().clearFaults();
    return HRXSIM_OK;
}

int hrxsim_trace(int on) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->trace(on);
    sim().setTrace(on != 0);
    return HRXSIM_OK;
}

int hrxsim_trace_is_on(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->trace_is_on();
    return sim().traceOn() ? 1 : 0;
}

int hrxsim_trace_clear(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->trace_clear();
    sim().clearTrace();
    return HRXSIM_OK;
}

int hrxsim_trace_count(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->trace_count();
    return sim().traceCount();
}

int hrxsim_trace_entry(int index, HRXSIM_TRACE_ENTRY* entry) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->trace_entry(index, entry);
    if (!entry) return HRXSIM_ERR_ARGUMENT;
    // A false return from traceEntry is reported as a bad argument.
    return sim().traceEntry(index, entry) ? HRXSIM_OK : HRXSIM_ERR_ARGUMENT;
}

int hrxsim_trace_text(int index, char* out, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls())
        return remote->trace_text(index, out, size);
    HRXSIM_TRACE_ENTRY e;
    if (!sim().traceEntry(index, &e)) return HRXSIM_ERR_ARGUMENT;
    // Indexed by the request kind, so the order must match the HRXSIM_REQ numbers. A new kind
    // needs its name here at the same place: an entry left out at the end would be a null pointer
    // passed to %s.
    static const char* const kKinds[HRXSIM_REQ_KINDS] = {
        "serial",    "read",       "write",    "bit",       "configure", "counter",
        "interrupt", "pacer-func", "blockio",  "convert",   "calibrate", "block",
        "watchdog",  "wdt-set",    "wdt-read", "discovery", "other"};
    std::string line;
    char head[128];
    // snprintf cuts off a head that does not fit instead of running past the buffer. The time is
    // shown in seconds: 1500000 ns prints as 0.001500.
    std::snprintf(head, sizeof head, "#%llu %.6f %s 0x%08X %s in[%u]",
                  static_cast<unsigned long long>(e.sequence), e.time_ns * 1e-9, e.device,
                  static_cast<unsigned>(e.code),
                  e.kind >= 0 && e.kind < HRXSIM_REQ_KINDS ? kKinds[e.kind] : "?",
                  static_cast<unsigned>(e.in_size));
    line = head;
    // The entry holds a limited number of bytes, while in_size is the size of the request. For a
    // long request the text therefore lists fewer bytes than in[...] announces.
    for (uint32_t i = 0; i < e.in_size && i < sizeof e.in; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", e.in[i]);
        line += byte;
    }
    char tail[64];
    // The order of the tests matters: a refusal is settled first, then a request still waiting,
    // and only what remains has a reply. "completed" marks a request that was pending before it
    // finished, "done" one that finished at once. A two-byte request may read "in[2] 01 0A -> done
    // reply[1] FF".
    if (e.outcome == HRXSIM_OUTCOME_REFUSED)
        std::snprintf(tail, sizeof tail, " -> refused %u", static_cast<unsigned>(e.error));
    else if (!e.completed)
        std::snprintf(tail, sizeof tail, " -> pending");
    else
        std::snprintf(tail, sizeof tail, " -> %s%s reply[%u]",
                      e.outcome == HRXSIM_OUTCOME_PENDING ? "completed" : "done",
                      e.error ? " with error" : "", static_cast<unsigned>(e.reply_size));
    line += tail;
    // Runs for every outcome; a refused or pending line has no bytes after it as long as its
    // reply_size is 0. The stored bytes limit the list here too.
    for (uint32_t i = 0; i < e.reply_size && i < sizeof e.reply; ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, " %02X", e.reply[i]);
        line += byte;
    }
    return copyText(line, out, size);
}

// ---- Time --------------------------------------------------------------------------------

int hrxsim_use_virtual_time(int mode) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->use_virtual_time(mode);
    return sim().useVirtualTime(mode);
}

int hrxsim_time_mode(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->time_mode();
    return sim().timeMode();
}

int hrxsim_advance_ns(uint64_t ns) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->advance_ns(ns);
    return sim().advance(ns);
}

int hrxsim_advance_us(uint64_t us) {
    // Refuses values whose product with 1000 would wrap around; the largest accepted is
    // 18446744073709551. The routing to a remote side is left to hrxsim_advance_ns.
    if (us > UINT64_MAX / 1000) return HRXSIM_ERR_ARGUMENT;
    return hrxsim_advance_ns(us * 1000);
}

uint64_t hrxsim_now_ns(void) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->now_ns();
    return sim().now();
}

int hrxsim_set_noise_seed(uint64_t seed) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->set_noise_seed(seed);
    // The seed belongs to no single board. It is changed under the same lock that
    // hrxsim_channel_sample holds while it computes a voltage, so one reading never mixes two
    // seeds.
    sim().withLock([seed] { hrx::sim::setNoiseSeed(seed); });
    return HRXSIM_OK;
}

int hrxsim_service(char* socket, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->service(socket, size);
    // Without a remote side there is no socket to name, so the text is emptied and the result is
    // 0.
    if (socket && size > 0) socket[0] = '\0';
    return 0;
}

int hrxsim_holder(const char* name, char* text, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->holder(name, text, size);
    if (!name) return HRXSIM_ERR_ARGUMENT;
    if (text && size > 0) text[0] = '\0';
    const int held = sim().withLock([&]() -> int {
        if (Board* b = sim().findBoardLocked(name)) return b->anyDeviceOpen() ? 1 : 0;
        if (Device* d = sim().findDeviceLocked(name)) return d->open ? 1 : 0;
        return hrx::sim::parseName(name) && !hrx::sim::parseName(name)->suffix.empty()
                   ? HRXSIM_ERR_NO_DEVICE
                   : HRXSIM_ERR_NO_BOARD;
    });
    if (held == 1) copyText("this program", text, size);
    return held;
}

int hrxsim_service_error(char* text, size_t size) {
    if (const auto* remote = hrx::sim::remoteControls()) return remote->service_error(text, size);
    if (text && size > 0) text[0] = '\0';
    return HRXSIM_OK;
}

}  // extern "C"
