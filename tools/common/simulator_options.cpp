// The simulated boards' options, trace and clock.
#include "common/simulator_options.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "common/interrupt.h"
#include "common/numbers.h"
#include "contract/little_endian.h"

#include "hrxioctl.h"
#include "hrxsim.h"

namespace hrx::tool {

namespace {

// Sleeps in slices of at most 50 ms, so that Ctrl-C ends the sleep; false when it did.
bool sleepFor(uint32_t ms) {
    // The end is fixed once, so slices that oversleep do not add up over a long wait.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        // Asked before the time is, so a signal that came during the last slice still gives false,
        // even though the time is up.
        if (interrupted()) return false;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            end - now, std::chrono::milliseconds(50)));
    }
}

// The clock nowNs falls back on without a simulator; its zero point is arbitrary, so only
// differences between two readings mean anything.
uint64_t steadyNs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Empty parts are kept, and an empty text gives one empty part: the result has at least one
// element, which parseSignal relies on when it reads fields[0].
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // Without a further separator the count is npos - start, which substr cuts to the rest of
        // the text.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// A finite number: "nan" and "inf" are no voltages or frequencies.
bool parseDouble(const std::string& text, double& value) {
    // The whole text must be used up, so "1.5V" is refused after stod has read 1.5 from it. The
    // value may have been overwritten even when the result is false.
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        value = std::stod(text, &used);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size() && std::isfinite(value);
}

bool parseInt(const std::string& text, long& value) {
    if (text.empty()) return false;
    std::size_t used = 0;
    try {
        // Base 0 lets a prefix choose the base, so 0x5A reads as 90. A number too large for a long
        // throws out_of_range and ends as false, as text without digits does.
        value = std::stol(text, &used, 0);
    } catch (const std::exception&) {
        return false;
    }
    return used == text.size();
}

// What is not given keeps these defaults. A constant has its level in offset, with amplitude and
// frequency left at 0.
struct SignalSetting {
    std::string board = "ADC0";
    int channel = 0;
    int shape = HRXSIM_SIGNAL_CONSTANT;
    double amplitude = 0;
    double offset = 0;
    double frequency = 0;
};

// The forms a signal takes, by shape: each part in its place, none left out.
struct ShapeForm {
    const char* name;
    int shape;
    // The values after the name, in order, and how many of them may be left out at the end.
    std::vector<const char*> parts;
    // For noise this is 1 of 2 parts, so both "noise,2" and "noise,2,1" fit, and an offset left
    // out stays 0.
    std::size_t optional;
    const char* example;
};
// The part names are more than help text: parseSignal compares them to decide which member a value
// goes to and which name an error gives it. A part with a new name would end up in offset unless
// parseSignal learns it.
const ShapeForm kShapeForms[] = {
    {"constant", HRXSIM_SIGNAL_CONSTANT, {"VOLTS"}, 0, "constant,1.5"},
    {"dc", HRXSIM_SIGNAL_CONSTANT, {"VOLTS"}, 0, "dc,1.5"},
    {"sine", HRXSIM_SIGNAL_SINE, {"AMPLITUDE", "OFFSET", "HZ"}, 0, "sine,5,0,50"},
    {"square", HRXSIM_SIGNAL_SQUARE, {"AMPLITUDE", "OFFSET", "HZ"}, 0, "square,2,1,10"},
    {"ramp", HRXSIM_SIGNAL_RAMP, {"AMPLITUDE", "OFFSET", "HZ"}, 0, "ramp,1,0,300"},
    {"noise", HRXSIM_SIGNAL_NOISE, {"AMPLITUDE", "OFFSET"}, 1, "noise,2"},
};

// "sine,AMPLITUDE,OFFSET,HZ", "noise,AMPLITUDE[,OFFSET]".
std::string formText(const ShapeForm& form) {
    std::string text = form.name;
    const std::size_t required = form.parts.size() - form.optional;
    for (std::size_t i = 0; i < form.parts.size(); ++i)
        text += std::string(i >= required ? "[," : ",") + form.parts[i];
    // The brackets all close at the end, so several optional parts would nest, as in "[,A[,B]]": a
    // later one can be given only with those before it.
    return text + std::string(form.optional, ']');
}

// [BOARD:]CHANNEL=VOLTS, or [BOARD:]CHANNEL= and a shape in one of the forms above. A constant
// is its value however it is spelled (1.5, constant,1.5, dc,1.5).
std::optional<SignalSetting> parseSignal(const std::string& text, std::string& problem) {
    // Splits at the first '=', reads the board and channel on its left, then tries the right side
    // as a bare voltage before looking it up as a shape. On failure the result is empty and
    // problem holds the message; on success problem is left alone.
    SignalSetting signal;
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos) {
        problem = "no '=' in '" + text + "'";
        return std::nullopt;
    }
    std::string where = text.substr(0, equals);
    if (const std::size_t colon = where.find(':'); colon != std::string::npos) {
        signal.board = where.substr(0, colon);
        where = where.substr(colon + 1);
    }
    long channel = 0;
    if (!parseInt(where, channel) || channel < 0 || channel > 15) {
        problem = "channel '" + where + "' is not 0 to 15";
        return std::nullopt;
    }
    signal.channel = static_cast<int>(channel);
    const std::string given = text.substr(equals + 1);
    const auto fields = split(given, ',');
    // A lone number needs no shape name: the default shape is already the constant one, and its
    // level goes straight into offset.
    if (fields.size() == 1 && parseDouble(fields[0], signal.offset)) return signal;
    // Text that starts like a number but did not parse, such as "1.5V", is taken for a mistyped
    // voltage and gets a message about that, not the list of shapes.
    if (fields.size() == 1 && !fields[0].empty() &&
        (std::isdigit(static_cast<unsigned char>(fields[0][0])) || fields[0][0] == '-' ||
         fields[0][0] == '+' || fields[0][0] == '.' || fields[0] == "nan" || fields[0] == "inf")) {
        problem = "'" + fields[0] + "' is no voltage (a finite number of volts)";
        return std::nullopt;
    }
    const ShapeForm* form = nullptr;
    for (const ShapeForm& f : kShapeForms)
        if (fields[0] == f.name) form = &f;
    if (!form) {
        std::string forms;
        // Lists each form once: "dc" is another spelling of "constant", so it is accepted above
        // but left out here.
        for (const ShapeForm& f : kShapeForms)
            if (f.shape != HRXSIM_SIGNAL_CONSTANT || std::string(f.name) == "constant")
                forms += (forms.empty() ? "" : ", ") + formText(f);
        problem = "'" + given + "' is no signal: VOLTS, or " + forms;
        return std::nullopt;
    }
    const std::size_t values = fields.size() - 1;
    // The optional count is added on the left because the sizes are unsigned. For noise, with 2
    // parts and 1 optional, 1 or 2 values pass; for sine only 3 do.
    if (values > form->parts.size() || values + form->optional < form->parts.size()) {
        problem = "'" + given + "' is no " + form->name + ": " + formText(*form) + " (e.g. " +
                  form->example + ")";
        return std::nullopt;
    }
    signal.shape = form->shape;
    for (std::size_t i = 0; i < values; ++i) {
        const std::string part = form->parts[i];
        // The value's place in the form decides its meaning: in "sine,5,0,50" the 5 goes to
        // amplitude, the 0 to offset and the 50 to frequency.
        double* value = part == "AMPLITUDE" ? &signal.amplitude
                        : part == "HZ"      ? &signal.frequency
                                            : &signal.offset;  // OFFSET, or a constant's VOLTS
        if (!parseDouble(fields[i + 1], *value)) {
            const std::string name = part == "AMPLITUDE" ? "amplitude"
                                     : part == "HZ"      ? "frequency"
                                     : part == "OFFSET"  ? "offset"
                                                         : "voltage";
            problem = "the " + name + " '" + fields[i + 1] + "' is no finite number";
            return std::nullopt;
        }
    }
    // The std::string makes find compare the text of the names; two const char pointers would be
    // compared by address.
    if (std::find(form->parts.begin(), form->parts.end(), std::string("HZ")) != form->parts.end() &&
        !(signal.frequency > 0)) {
        // fields[3] exists here: the forms with HZ have it as the third of three required parts,
        // after the name in fields[0], and the count was checked above.
        problem = "the frequency " + fields[3] +
                  (signal.frequency < 0 ? " is negative" : " makes no " + std::string(form->name)) +
                  ": a " + form->name + "'s frequency is above 0 Hz";
        return std::nullopt;
    }
    return signal;
}

// A CLI11 check answers with an empty string for acceptance and a message otherwise. The setting
// itself is thrown away; applySimulatorOptions parses the text again once the boards are set.
std::string checkSignal(const std::string& text) {
    std::string problem;
    return parseSignal(text, problem) ? "" : problem;
}

// Looks at the form only, with something on both sides of the '='. Whether the devices exist can
// be told only after --boards has been applied, so applyLines and applyWire ask that.
std::string checkAssignment(const std::string& text) {
    const std::size_t equals = text.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == text.size())
        return "'" + text + "' is not NAME=VALUE";
    return "";
}

std::string checkBoards(const std::string& text) {
    if (!haveSimulator()) return needsSimulatedBoards();
    char message[256] = "";
    if (hrxsim_check_boards(text.c_str(), message, sizeof message) == HRXSIM_OK) return "";
    return message[0] ? std::string(message) : "'" + text + "' is no board set";
}

// Counts on checkAssignment having found the '='. The port is read before its lines are set
// because its width gives the largest value allowed.
void applyLines(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::string device = text.substr(0, equals);
    long value = 0;
    if (!parseInt(text.substr(equals + 1), value) || value < 0)
        throw UsageError("--lines: '" + text.substr(equals + 1) + "' is no line value");
    HRXSIM_PORT_STATE port{};
    if (hrxsim_get_port(device.c_str(), &port) != HRXSIM_OK)
        throw UsageError("--lines: no digital port named '" + device + "'");
    // Shifting a 32-bit value by 32 is undefined, so a full-width port takes its mask directly; a
    // width of 8 gives 0xFF, and 0x1FF is then refused with "(0 to 0xFF)".
    const uint32_t mask = port.width >= 32 ? 0xFFFFFFFFu : (1u << port.width) - 1;
    if (static_cast<unsigned long>(value) > mask) {
        char limit[16];
        std::snprintf(limit, sizeof limit, "0x%X", mask);
        throw UsageError("--lines: " + text.substr(equals + 1) + " does not fit the " +
                         std::to_string(port.width) + " lines of " + device + " (0 to " + limit +
                         ")");
    }
    if (hrxsim_set_lines(device.c_str(), static_cast<uint32_t>(value)) != HRXSIM_OK)
        throw UsageError("--lines: no digital port named '" + device + "'");
}

// A colon on the right side tells the two kinds of wire apart: "ADC0:3" is an input channel, so
// the left side must be an analog output; without one both sides are digital ports.
void applyWire(const std::string& text) {
    const std::size_t equals = text.find('=');
    const std::string from = text.substr(0, equals);
    const std::string to = text.substr(equals + 1);
    if (const std::size_t colon = to.find(':'); colon != std::string::npos) {
        const std::string board = to.substr(0, colon);
        HRXSIM_AOUT_STATE output{};
        // Read only to learn whether the output exists; with that and the channel settled, a
        // refusal by hrxsim_wire_analog can be blamed on the board.
        if (hrxsim_get_aout(from.c_str(), &output) != HRXSIM_OK)
            throw UsageError("--wire: no analog output named '" + from + "'");
        long channel = 0;
        if (!parseInt(to.substr(colon + 1), channel) || channel < 0 || channel > 15)
            throw UsageError("--wire: channel '" + to.substr(colon + 1) + "' is not 0 to 15");
        if (hrxsim_wire_analog(from.c_str(), board.c_str(), static_cast<int>(channel)) != HRXSIM_OK)
            throw UsageError("--wire: no analog inputs on '" + board + "'");
        return;
    }
    // Both names are looked up first, so the message can say which of the two is wrong;
    // hrxsim_wire gives one result for the pair.
    for (const std::string& name : {from, to}) {
        HRXSIM_PORT_STATE port{};
        if (hrxsim_get_port(name.c_str(), &port) != HRXSIM_OK)
            throw UsageError("--wire: no digital port named '" + name + "'");
    }
    if (hrxsim_wire(from.c_str(), to.c_str()) != HRXSIM_OK)
        throw UsageError("--wire: cannot wire '" + from + "' to '" + to + "'" +
                         (from == to ? ": a port is not wired to itself" : ""));
}

// Names for the buffer addresses that requests carry, in the order this run's trace first
// shows them: an address differs from run to run, its name does not.
std::string bufferName(uint64_t address) {
    // Lives as long as the process and is not emptied with the trace, so a buffer keeps its number
    // across calls of takeTrace and takeTracedRequests. It has no lock: both must be called from
    // one thread.
    static std::vector<uint64_t> seen;
    auto at = std::find(seen.begin(), seen.end(), address);
    // insert may move the elements, so the position is taken anew from its result before the index
    // is worked out.
    if (at == seen.end()) at = seen.insert(seen.end(), address);
    return "buffer#" + std::to_string(at - seen.begin() + 1);
}

// The request bytes of a trace entry in hex, the buffer addresses in them as names
// ("<buffer#1>" for the low 32 bits, "<buffer#1 high>" for the high ones where pointers are
// wider): the block acquisition request carries one address, the pacer block I/O request two.
std::string requestBytes(const HRXSIM_TRACE_ENTRY& e) {
    // Writes each byte as its own field, then replaces the fields of an address by its name and
    // empties those it no longer needs. Offset 0 can stand for "no high half" because the high
    // halves come after the documented request.
    struct Address {
        uint32_t low, high;  // offsets; high 0 where the request has no high half
    };
    // The size tells which layout a request has. With any other size the list stays empty and an
    // address shows as plain bytes.
    std::vector<Address> addresses;
    // The documented sizes, and those with the high halves appended.
    if (e.kind == HRXSIM_REQ_BLOCK_AIN && (e.in_size == 16 || e.in_size == 20))
        addresses = {
            {HRX_BLOCK_AIN_BUFFER_AT, e.in_size == 20 ? HRX_BLOCK_AIN_BUFFER_HIGH_AT : 0u}};
    if (e.kind == HRXSIM_REQ_PACER_BLOCKIO && (e.in_size == 24 || e.in_size == 32))
        addresses = {
            {HRX_PACER_BLOCKIO_FIRST_AT, e.in_size == 32 ? HRX_PACER_BLOCKIO_FIRST_HIGH_AT : 0u},
            {HRX_PACER_BLOCKIO_SECOND_AT, e.in_size == 32 ? HRX_PACER_BLOCKIO_SECOND_HIGH_AT : 0u}};
    // A request may be longer than what the entry keeps of it, so only the kept bytes are shown.
    // The replacement below indexes these fields by offset and needs the listed requests to fit in
    // e.in whole.
    const uint32_t shown = std::min<uint32_t>(e.in_size, sizeof e.in);
    std::vector<std::string> fields(shown);
    char byte[4];
    for (uint32_t b = 0; b < shown; ++b) {
        std::snprintf(byte, sizeof byte, "%02X", e.in[b]);
        fields[b] = byte;
    }
    for (const Address& a : addresses) {
        // The high half is widened before the shift, which would otherwise be lost in 32 bits: low
        // 0x00001000 and high 0x0000007F give 0x7F00001000.
        const uint64_t address = contract::readLe32(e.in + a.low) |
                                 (a.high ? uint64_t{contract::readLe32(e.in + a.high)} << 32 : 0);
        if (!address) continue;  // no buffer: the zeros say so every time
        const std::string name = bufferName(address);
        fields[a.low] = "<" + name + ">";
        if (a.high) fields[a.high] = "<" + name + " high>";
        // The name stands in the first of the four bytes, and the other three are emptied so that
        // the join below skips them: a 16-byte block acquisition request with a buffer comes out
        // as 13 fields.
        for (uint32_t b = 1; b < 4; ++b) {
            fields[a.low + b].clear();
            if (a.high) fields[a.high + b].clear();
        }
    }
    std::string text;
    for (const std::string& field : fields)
        if (!field.empty()) text += (text.empty() ? "" : " ") + field;
    return text;
}

// Indexed by the request kind, so the order must follow the HRXSIM_REQ_ constants. A new kind
// needs its name at the same position: an entry missing at the end would be a null pointer.
const char* requestKindName(int kind) {
    static const char* const kNames[HRXSIM_REQ_KINDS] = {
        "serial number",      "port read",       "port write",      "bit write",
        "configuration",      "counter command", "pacer interrupt", "pacer function",
        "pacer block I/O",    "conversion",      "calibration",     "block acquisition",
        "watchdog operation", "watchdog set",    "watchdog read",   "discovery",
        "other request"};
    return kind >= 0 && kind < HRXSIM_REQ_KINDS ? kNames[kind] : "request";
}

}  // namespace

#if !defined(_WIN32)
// The shared library always carries the simulated boards' controls (Windows: sim_controls.cpp).
bool haveSimulator() {
    return true;
}
#endif

// Starts with the verb because checkSimulatorOptions and observePort put the subject in front, as
// in "--trace needs the simulated-boards hrxdll32.dll".
std::string needsSimulatedBoards() {
    return "needs the simulated-boards hrxdll32.dll; the hrxdll32.dll in use drives the real "
           "boards";
}

// Throws for the first given option in the order of the table. A new option needs a row here, or
// it would be ignored without a word when there is no simulator, since applySimulatorOptions then
// returns at once.
void checkSimulatorOptions(const SimulatorOptions& options) {
    if (haveSimulator()) return;
    const std::pair<bool, const char*> given[] = {{options.boards.has_value(), "--boards"},
                                                  {!options.signals.empty(), "--signal"},
                                                  {!options.lines.empty(), "--lines"},
                                                  {!options.wires.empty(), "--wire"},
                                                  {options.seed.has_value(), "--seed"},
                                                  {options.virtualTime, "--virtual-time"},
                                                  {options.trace, "--trace"}};
    for (const auto& [set, name] : given)
        if (set) throw UsageError(std::string(name) + " " + needsSimulatedBoards());
}

// The options are bound by reference and filled while the command line is parsed, so the struct
// must outlive the parsing. The checks run during parsing too; nothing is applied to the boards
// until applySimulatorOptions.
void addSimulatorOptions(CLI::App& app, SimulatorOptions& options) {
    const char* group = "Simulated boards";
    app.add_option("--boards", options.boards,
                   "Installed boards, e.g. \"PIO0,ADC0:serial=1234,RLY1\"; \"default\" or "
                   "\"none\"")
        ->check(checkBoards)
        ->group(group);
    app.add_option("--signal", options.signals,
                   "Analog input signal [BOARD:]CHANNEL=VOLTS (or =constant,VOLTS), "
                   "=sine|square|ramp,AMPLITUDE,OFFSET,HZ or =noise,AMPLITUDE[,OFFSET], in "
                   "volts and Hz (board ADC0 if none is named, channel 0 to 15)")
        ->check(checkSignal)
        ->group(group);
    app.add_option("--lines", options.lines,
                   "Input line levels of a digital port, DEVICE=VALUE, e.g. PIO0_550B=0x5A")
        ->check(checkAssignment)
        ->group(group);
    app.add_option("--wire", options.wires,
                   "Wire two digital ports, DEVICE=DEVICE (PIO0_550A=PIO0_550B), or an analog "
                   "output to an input channel, OUTPUT=BOARD:CHANNEL (ADC0_AO00=ADC0:3)")
        ->check(checkAssignment)
        ->group(group);
    app.add_option("--seed", options.seed,
                   "Noise seed of the boards (default 0: the same noise on every run)")
        ->check(
            [](const std::string& text) {
                // rfind from position 0 can match only at the start, so this asks whether the text
                // begins with a minus. Number() keeps that sign when it rewrites the text, so the
                // test holds on either side of the transform.
                return text.rfind('-', 0) == 0
                           ? "'" + text + "' is no seed (0 to 18446744073709551615)"
                           : std::string();
            },
            "")
        ->transform(Number())
        ->group(group);
    app.add_flag("--virtual-time", options.virtualTime,
                 "Run the boards on a virtual clock that starts at 0: waits take no real time, "
                 "and the same command gives the same output on every run")
        ->group(group);
    app.add_flag("--trace", options.trace,
                 "Show every request the library sends to the board driver, and the answer")
        ->group(group);
}

// The boards come first because signals, lines and wires name devices of the set. The trace comes
// last, and startTrace empties it, so it begins after the set-up. A refusal throws midway and
// leaves the options before it applied.
void applySimulatorOptions(const SimulatorOptions& options) {
    if (!haveSimulator()) return;  // checkSimulatorOptions refused every one
    if (options.boards && hrxsim_set_boards(options.boards->c_str()) != HRXSIM_OK)
        throw UsageError("--boards: '" + *options.boards + "' is no board set");
    if (options.seed) hrxsim_set_noise_seed(*options.seed);
    if (options.virtualTime) useVirtualTime();
    for (const std::string& text : options.signals) {
        std::string problem;
        // Dereferenced without a test because checkSignal accepted the same text during parsing;
        // options filled in any other way must hold only signals that parseSignal takes.
        const SignalSetting s = *parseSignal(text, problem);
        if (hrxsim_set_signal(s.board.c_str(), s.channel, s.shape, s.amplitude, s.offset,
                              s.frequency) != HRXSIM_OK)
            throw UsageError("--signal: no analog input channel " + std::to_string(s.channel) +
                             " on '" + s.board + "'");
    }
    for (const std::string& text : options.lines) applyLines(text);
    for (const std::string& text : options.wires) applyWire(text);
    if (options.trace) startTrace();
}

std::string whoseBoards() {
    if (!haveSimulator()) return "the boards installed";
    char socket[4096] = "";
    if (hrxsim_service(socket, sizeof socket) == 1)
        return std::string("the boards of the simulator service at ") + socket;
    return "the simulated boards of this run (no service: they start from power-up)";
}

namespace {

// An empty result covers both no simulator and no service in use; the functions below take it to
// mean that no other program shares the boards.
std::string serviceSocket() {
    if (!haveSimulator()) return "";
    char socket[4096] = "";
    return hrxsim_service(socket, sizeof socket) == 1 ? socket : "";
}

// The holders of the installed boards that a change of the whole set would remove:
// "PIO0 is held by hrx[4242]"; empty when none is held.
std::string heldBoards() {
    // The set is cut at its commas and each item at its colon, so "PIO0,ADC0:serial=1234" asks
    // about PIO0 and ADC0. An empty set gives one empty item, which is skipped.
    std::string held;
    for (const std::string& item : split(installedBoardSet().value_or(""), ',')) {
        const std::string board = item.substr(0, item.find(':'));
        char who[1024] = "";
        if (board.empty() || hrxsim_holder(board.c_str(), who, sizeof who) != 1) continue;
        held += (held.empty() ? "" : "; ") + board + " is held by " + who;
    }
    return held;
}

}  // namespace

bool boardsAreShared() {
    return !serviceSocket().empty();
}

// Asks the simulator for the port by name instead of opening the device, so it needs no handle and
// does not compete with a program that holds the port.
uint32_t observePort(const std::string& name) {
    if (!haveSimulator()) throw std::runtime_error(name + " " + needsSimulatedBoards());
    HRXSIM_PORT_STATE port{};
    const int result = hrxsim_get_port(name.c_str(), &port);
    if (result == HRXSIM_OK) return port.value;
    // A service that cannot be used makes the lookup fail as well, so its problem is reported
    // before the port is called not installed.
    if (const std::string problem = serviceProblem(); !problem.empty())
        throw std::runtime_error(problem);
    throw std::runtime_error(name + " is not installed: hrx list shows the boards that are");
}

std::optional<std::string> installedBoardSet() {
    if (!haveSimulator()) return std::nullopt;
    // The first call only measures the text; its length does not count the terminator, hence the
    // extra byte. The vector starts zeroed, so the text is terminated in any case.
    const int size = hrxsim_get_boards(nullptr, 0);
    if (size < 0) return std::nullopt;
    std::vector<char> text(static_cast<std::size_t>(size) + 1);
    hrxsim_get_boards(text.data(), text.size());
    return std::string(text.data());
}

// Concerns only the options that change the whole set, the clock or the noise; signals, lines,
// wires and the trace are not refused. An empty result means the run may go on, and the service is
// not asked when none of the three is given.
std::string sharedOptionsRefusal(const SimulatorOptions& options) {
    std::vector<std::string> given;
    if (options.boards) given.push_back("--boards");
    if (options.virtualTime) given.push_back("--virtual-time");
    if (options.seed) given.push_back("--seed");
    if (given.empty()) return "";
    const std::string socket = serviceSocket();
    if (socket.empty()) return "";
    std::string names;
    // Joins the names as a sentence would: three of them read "--boards, --virtual-time and
    // --seed".
    for (std::size_t i = 0; i < given.size(); ++i)
        names += (i == 0 ? "" : i + 1 == given.size() ? " and " : ", ") + given[i];
    return names + " would change the boards of every program of the simulator service at " +
           socket + ": change them with 'hrx sim set " + given.front() +
           (given.front() == "--virtual-time" ? "" : " ...") +
           "' (or restart it with hrx sim stop, then hrx sim start with the options), or run on "
           "boards of this run's own with HRXSIM_SERVICE=none";
}

// Makes the changes one by one and notes each in done once it is made, so a caller that catches a
// later failure can still tell what did change. done must not be null, and realTime wins when both
// clocks are asked for.
void setServiceBoards(const SimulatorOptions& options, bool realTime,
                      std::vector<std::string>* done) {
    const std::string socket = serviceSocket();
    if (socket.empty()) {
        const std::string why = serviceProblem();
        throw ExitWith(3,
                       why.empty() ? "no simulator service runs (hrx sim start starts one)" : why);
    }
    if (options.boards) {
        const int result = hrxsim_set_boards(options.boards->c_str());
        // Somebody has a board open. This case gets its own message, since heldBoards can name the
        // holders and the same command can succeed after they close.
        if (result == HRXSIM_ERR_HELD)
            throw std::runtime_error("the boards of the simulator service at " + socket +
                                     " stay as they are: " + heldBoards() +
                                     " (they change once it closes them)");
        if (result != HRXSIM_OK)
            throw std::runtime_error("--boards: the service did not take '" + *options.boards +
                                     "' (" + std::to_string(result) + ")");
        done->push_back("boards " + *options.boards);
    }
    if (options.seed) {
        hrxsim_set_noise_seed(*options.seed);
        done->push_back("noise seed " + std::to_string(*options.seed));
    }
    if (options.virtualTime || realTime) {
        const int result =
            hrxsim_use_virtual_time(realTime ? HRXSIM_TIME_REAL : HRXSIM_TIME_VIRTUAL_AUTO);
        if (result != HRXSIM_OK)
            throw std::runtime_error("the service did not change its clock (" +
                                     std::to_string(result) + ")");
        done->push_back(realTime ? "real time" : "virtual time");
    }
}

std::string serviceProblem() {
    if (!haveSimulator()) return "";
    char text[1024] = "";
    // Here HRXSIM_OK is not success of the query: together with the test below, it means that
    // there is no service error, so the answer is an empty string.
    if (hrxsim_service_error(text, sizeof text) == HRXSIM_OK) return "";
    return text[0] ? text : "the simulator service cannot be used";
}

// Explains a failed open after the event, beginning with the service, since nothing else can be
// asked reliably without it. An empty result means there is no explanation to add.
std::string whyNotOpened(const std::string& name) {
    if (!haveSimulator()) return "";
    if (std::string problem = serviceProblem(); !problem.empty()) return problem;
    char who[1024] = "";
    const int held = hrxsim_holder(name.c_str(), who, sizeof who);
    // Zero means the board is there and nobody holds it now, as when the holder closed it between
    // the failed open and this question; hence the advice to try again.
    if (held == 0) return name + " is installed, and did not open: try again";
    if (held != 1) return "";
    // The boards embedded in a program cannot tell which part of it holds the device.
    if (serviceSocket().empty()) return name + " is held open by this program or another";
    return name + " is held by " + who;
}

namespace {
// Set by startTrace and not reset afterwards. takeTrace leaves the trace untouched without it;
// takeTracedRequests does not look at it.
bool gTracing = false;  // this run asked for the trace
}  // namespace

void startTrace() {
    if (!haveSimulator()) return;
    // Emptied before recording starts, so that requests recorded earlier do not show up as this
    // run's.
    hrxsim_trace_clear();
    hrxsim_trace(1);
    gTracing = true;
}

// Takes the entries out: the trace is cleared at the end, so the next call shows only newer
// requests. An entry that cannot be read is left out.
std::vector<std::string> takeTrace() {
    std::vector<std::string> lines;
    // Only a run that asked for the trace reads it.
    if (!haveSimulator() || !gTracing) return lines;
    const int count = hrxsim_trace_count();
    for (int i = 0; i < count; ++i) {
        char text[512];
        HRXSIM_TRACE_ENTRY e;
        if (hrxsim_trace_text(i, text, sizeof text) < 0 || hrxsim_trace_entry(i, &e) != HRXSIM_OK)
            continue;
        // The simulator's line, its request bytes as requestBytes shows them.
        std::string line = text;
        const std::string in = " in[" + std::to_string(e.in_size) + "]";
        const std::size_t from = line.find(in), to = line.find(" -> ");
        // Only the bytes between " in[SIZE]" and " -> " are replaced; a line without both marks,
        // in that order, stays as the simulator wrote it.
        if (from != std::string::npos && to != std::string::npos && to > from) {
            const std::string bytes = requestBytes(e);
            line = line.substr(0, from + in.size()) + (bytes.empty() ? "" : " " + bytes) +
                   line.substr(to);
        }
        lines.push_back(line);
    }
    hrxsim_trace_clear();
    return lines;
}

// Empties the same trace as takeTrace, so a request is reported by whichever of the two is called
// first.
std::vector<TracedRequest> takeTracedRequests() {
    std::vector<TracedRequest> requests;
    if (!haveSimulator()) return requests;
    const int count = hrxsim_trace_count();
    for (int i = 0; i < count; ++i) {
        HRXSIM_TRACE_ENTRY e;
        if (hrxsim_trace_entry(i, &e) != HRXSIM_OK) continue;
        TracedRequest r;
        r.device = e.device;
        r.kind = requestKindName(e.kind);
        char byte[4];
        r.sent = requestBytes(e);
        if (e.in_size > sizeof e.in) r.sent += " ...";
        if (r.sent.empty()) r.sent = "no data";
        // The order of the cases matters: a refusal is told with its error whether or not the
        // entry counts as completed, and only a completed request goes on to its reply. One that
        // was pending at first is then "completed later".
        if (e.outcome == HRXSIM_OUTCOME_REFUSED) {
            r.answer = "refused with OS error " + std::to_string(e.error);
        } else if (!e.completed) {
            r.answer = "pending";
        } else {
            r.answer = e.outcome == HRXSIM_OUTCOME_PENDING ? "completed later" : "done";
            if (e.reply_size) r.answer += ", reply";
            // Bounded by the reply's size and by what the entry keeps of it; the dots below mark a
            // reply that was longer.
            for (uint32_t b = 0; b < e.reply_size && b < sizeof e.reply; ++b) {
                std::snprintf(byte, sizeof byte, " %02X", e.reply[b]);
                r.answer += byte;
            }
            if (e.reply_size > sizeof e.reply) r.answer += " ...";
        }
        requests.push_back(r);
    }
    hrxsim_trace_clear();
    return requests;
}

bool usingVirtualTime() {
    if (!haveSimulator()) return false;
    const int mode = hrxsim_time_mode();
    return mode == HRXSIM_TIME_VIRTUAL || mode == HRXSIM_TIME_VIRTUAL_AUTO;
}

void useVirtualTime() {
    if (!haveSimulator()) return;
    hrxsim_use_virtual_time(HRXSIM_TIME_VIRTUAL_AUTO);
}

uint64_t nowNs() {
    // With a simulator this is the clock that pause moves forward in virtual time, so differences
    // taken around a pause include it. Readings from the two clocks must not be mixed.
    return haveSimulator() ? hrxsim_now_ns() : steadyNs();
}

bool pause(uint32_t ms) {
    if (!usingVirtualTime()) return sleepFor(ms);
    // In slices of 10 ms, so that Ctrl-C stops a long pause of virtual time too.
    for (uint32_t left = ms; left > 0;) {
        // Virtual time passes without sleeping, so a signal can be noticed only between steps; a
        // pause of 25 ms advances by 10, 10 and 5.
        if (interrupted()) return false;
        const uint32_t step = std::min<uint32_t>(left, 10);
        hrxsim_advance_ns(uint64_t{step} * 1000000);
        left -= step;
    }
    // Catches a signal that came during the last step, and makes a pause of 0 ms report one that
    // came before it, as sleepFor does.
    return !interrupted();
}

}  // namespace hrx::tool
