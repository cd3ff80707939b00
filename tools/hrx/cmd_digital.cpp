// Digital I/O: hrx read, hrx write (analog outputs also in volts) and hrx bit on any port
// device, and hrx config for 8255 ports, isolated ports, analog outputs and relay boards.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "capabilities.h"
#include "commands.h"
#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "contract/device_names.h"
#include "contract/win32_errors.h"
#include "library.h"
#include "output.h"

namespace hrx::tool {

namespace {

// Isolated port C, relay group C (the 16 inputs) and the analog outputs move 16 bits; the other
// ports 8.
int defaultWidth(uint32_t kind, uint16_t port) {
    return portWidth(kind, port);
}

// The board as a command names it: "PIO 0".
std::string boardWords(const DeviceArgs& d) {
    // A kind without a name appears as its number, so the words still have the form of a command's
    // arguments.
    return boardKindName(d.board.kind).value_or(std::to_string(d.board.kind)) + " " +
           std::to_string(d.board.number);
}

// " --unit 1", or "" for unit 0.
std::string unitWords(const DeviceArgs& d) {
    // The blank in front is part of the text, so callers append it directly and unit 0 leaves no
    // trace.
    return d.unit ? " --unit " + std::to_string(d.unit) : "";
}

// "hrx config 8255 PIO 0 out keep keep" and the like: the configuration that makes the port an
// output; "" for devices that have none.
std::string outputConfiguration(const DeviceArgs& d) {
    const std::string board = boardWords(d);
    const std::string unit = unitWords(d);
    // The test on the port also guards the index below. Port 1 gives "keep out keep": only the
    // refused port is turned, and the suggested command leaves the directions of the other two as
    // they are.
    if (d.kind == HRX_DEVICE_8255 && d.port <= 2) {
        std::string directions[3] = {"keep", "keep", "keep"};
        directions[d.port] = "out";
        return "hrx config 8255 " + board + " " + directions[0] + " " + directions[1] + " " +
               directions[2] + unit;
    }
    // HRXInitPCIDio makes ports A and B outputs and C an input, so it serves ports 0 and 1 only;
    // port 2 needs the directions spelled out through config iso.
    if (d.kind == HRX_DEVICE_ISOPORT && d.port <= 1) return "hrx config dio " + board + unit;
    if (d.kind == HRX_DEVICE_ISOPORT && d.port == 2)
        return "hrx config iso " + board + " in in out" + unit;
    return "";
}

// The way forward after a refused port access.
void addPortHint(CallFailure& failure, const DeviceArgs& d, const std::string& label,
                 const std::string& retry, int width, bool widthGiven) {
    // Devices that are no ports have commands of their own.
    const std::string board = boardWords(d);
    const std::string unit = unitWords(d);
    // These three kinds return before the status is looked at: whatever the error was, a port
    // command is the wrong one for them.
    switch (d.kind) {
        case HRX_DEVICE_AIN:
            failure.withHint(label + " is no port: take samples with hrx ain " + board +
                             " CHANNEL, or hrx acquire " + board + unit);
            return;
        case HRX_DEVICE_COUNTER:
            failure.withHint(label + " is no port: park it with hrx counter " + board + " " +
                             std::to_string(d.port) + ", or run the pacer clock with hrx pacer " +
                             board);
            return;
        case HRX_DEVICE_WATCHDOG:
            failure.withHint(label + " is no port: drive it with hrx wdt status|set|refresh|op " +
                             board + unit);
            return;
        default:
            break;
    }
    // The refusal of a direction can show either as the library's status or as the system error,
    // so both are tested.
    if (failure.status() == HRXERR_INVALID_IO_DIRECTION ||
        failure.osError() == ERROR_GENERIC_NOT_MAPPED) {
        // Tested before the general hint, because outputConfiguration has no command that would
        // turn these inputs into outputs.
        if (d.kind == HRX_DEVICE_RELAY && d.port == 2) {
            failure.withHint(label +
                             " holds the 16 inputs of the relay board: the relays are group A");
            return;
        }
        // With a retry the hint is a whole chain, such as "hrx config 8255 PIO 0 out keep keep
        // then write ...". Reads pass an empty retry, and a device without a configuration gets
        // only the statement that it is an input.
        const std::string config = outputConfiguration(d);
        failure.withHint(label + " is an input" +
                         (config.empty() ? std::string(".")
                                         : ": make it an output first, e.g. " + config +
                                               (retry.empty() ? "" : " then " + retry)));
        return;
    }
    // Speaks of the width only when the user gave one that differs from the port's own; otherwise
    // the failure goes on without a hint.
    if (failure.osError() == ERROR_INVALID_PARAMETER && widthGiven &&
        width != defaultWidth(d.kind, d.port))
        failure.withHint(label + " is " + std::to_string(defaultWidth(d.kind, d.port)) +
                         " bits wide: leave out --width");
}

// Built from the arguments alone, so checks and error messages can name the device with no board
// open. This form is for reading; commandWords gives the one to type.
std::string deviceText(const DeviceArgs& d) {
    return boardName(d.board.kind, d.board.number) + " " + deviceLabel(d.kind, d.unit, d.port);
}

// The words are put into a suggested command, so an 8255 appears as "port", the device name used
// there, and other kinds by their name or number.
std::string commandWords(const DeviceArgs& d) {
    return boardWords(d) + " " +
           (d.kind == HRX_DEVICE_8255 ? std::string("port")
                                      : deviceKindName(d.kind).value_or(std::to_string(d.kind))) +
           " " + portName(d.kind, d.port) + unitWords(d);
}

// The name of a port can be empty, so its code is given beside it; a kind without a name is given
// as its number.
Json deviceJson(const Board& board, const Device& device) {
    return {{"board", board.name()},
            {"kind", deviceKindName(device.kind()).value_or(std::to_string(device.kind()))},
            {"unit", device.number()},
            {"port", portName(device.kind(), device.portCode())},
            {"port_code", device.portCode()},
            {"path", device.path()}};
}

// Four bits make a hex digit, so width 8 asks for 2 digits and width 16 for 4.
std::string valueText(uint32_t value, int width) {
    return hex(value, width / 4) + "  " + std::to_string(value) + "  " + binary(value, width);
}

// Any width but 16 is read as 8 bits. Both results widen to uint32_t, so callers handle one type,
// and a failed call leaves as a CallFailure instead of a value.
uint32_t readPort(Device& device, int width) {
    if (width == 16) {
        uint16_t value = 0;
        device.run("HRXReadPort16", [&](HRXDEVICE* d) { return HRXReadPort16(d, &value); });
        return value;
    }
    uint8_t value = 0;
    device.run("HRXReadPort", [&](HRXDEVICE* d) { return HRXReadPort(d, &value); });
    return value;
}

// Shared by read, write, bit and watch, each of which uses only some of the fields.
struct PortArgs {
    DeviceArgs device;
    // 0 means that --width was not given and the port's own width applies.
    int width = 0;
    // Kept as text because it may be a number or a voltage, and which of them is allowed depends
    // on the device.
    std::string value;
    uint8_t bit = 0;
    uint8_t bitValue = 0;
    bool readback = false;
    bool unipolar = false;
};

// "-2.5V" or "2500mV": volts; nullopt for text without the unit.
std::optional<double> parseVolts(const std::string& text) {
    std::string t;
    // The cast keeps characters above 127 from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char c : text) t += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    double scale = 1;
    // "mv" has to be tested first, since it also ends in "v": "250mV" becomes 250 with scale
    // 0.001, thus 0.25. A bare "mV" is too short for this branch, loses its "v" in the next and
    // fails as a voltage; a bare "V" counts as text without a unit.
    if (t.size() > 2 && t.compare(t.size() - 2, 2, "mv") == 0) {
        scale = 1e-3;
        t.resize(t.size() - 2);
    } else if (t.size() > 1 && t.back() == 'v') {
        t.pop_back();
    } else {
        return std::nullopt;
    }
    std::size_t used = 0;
    double v = 0;
    try {
        // stod stops at the first character it cannot use and puts the count read in used. "2.5xV"
        // reads 3 of 4 characters and is refused below, as are "nanV" and "infV", which stod
        // itself accepts.
        v = std::stod(t, &used);
    } catch (const std::exception&) {
        throw UsageError("'" + text + "' is no voltage (e.g. -2.5V or 250mV)");
    }
    if (used != t.size() || !std::isfinite(v))
        throw UsageError("'" + text + "' is no voltage (e.g. -2.5V or 250mV)");
    return v * scale;
}

// The code of an analog output for `volts`, bipolar or unipolar.
uint16_t outputCode(double volts, bool unipolar, const std::string& text) {
    const OutputScale scale = outputScale(unipolar);
    // Rounds to the nearest count before the range test, so a voltage a fraction of a count beyond
    // the limit that rounds onto it is still taken.
    const double counts = std::nearbyint(volts * scale.countsPerVolt);
    const double low = unipolar ? 0 : -32768, high = unipolar ? 65535 : 32767;
    // Compared as double, before the conversion to an integer, because converting a value outside
    // the integer's range is undefined.
    if (counts < low || counts > high)
        throw UsageError(text + " is beyond the " + scale.name +
                         " output's range: " + outputRangeText(unipolar) +
                         (unipolar ? "" : " (--unipolar for " + outputRangeText(true) + ")"));
    // A bipolar code is the low 16 bits of the two's complement number: -1 count becomes 0xFFFF
    // and -32768 becomes 0x8000. Unipolar counts pass unchanged.
    return static_cast<uint16_t>(static_cast<int32_t>(counts) & 0xFFFF);
}

void addWidth(CLI::App* command, PortArgs& args) {
    command
        ->add_option("-w,--width", args.width,
                     "Bits to move, 8 or 16 (default: the port's width, 16 on isolated port C, "
                     "relay group C and analog outputs, else 8)")
        ->transform(Number())
        ->check(CLI::Validator(
            [](const std::string& text) {
                // A validator accepts by returning an empty string; other text is the error
                // message. Number() has already run on the text compared here.
                return text == "8" || text == "16" ? std::string()
                                                   : "'" + text + "' is no width: 8 or 16";
            },
            ""));
}

// Uses the device that is still open from the write. A failure here goes up without the hint that
// the commands add to their own calls.
void reportReadback(Output& out, Device& device, int width) {
    const uint32_t value = readPort(device, width);
    out.line("  read back: " + valueText(value, width));
    out.data()["readback"] = value;
}

void read(Output& out, const PortArgs& args) {
    const DeviceArgs& d = args.device;
    auto board = openBoard(d.board.kind, d.board.number);
    Device device(*board, d.kind, d.unit, d.port);
    // The choice between --width and the port's width is made once here, and the read, the text
    // and the data all follow it.
    const int width = args.width ? args.width : defaultWidth(d.kind, d.port);
    uint32_t value = 0;
    try {
        value = readPort(device, width);
    } catch (CallFailure& failure) {
        // The failure is caught by reference and rethrown with a bare throw, so the caller
        // receives the same object with the hint in it. The retry is empty: a read has no command
        // to suggest after a configuration.
        addPortHint(failure, d, deviceText(d), "", width, args.width != 0);
        throw;
    }
    out.line(device.describe(*board) + ": " + valueText(value, width));
    out.data()["device"] = deviceJson(*board, device);
    out.data()["width"] = width;
    out.data()["value"] = value;
}

// The one rule for the width that numberValue, write and bit share, so that the check before the
// run and the run itself agree.
int portWidthOf(const PortArgs& args) {
    return args.width ? args.width : defaultWidth(args.device.kind, args.device.port);
}

// The value of a write given as a number: one that fits the port. Throws UsageError.
uint32_t numberValue(const PortArgs& args) {
    const DeviceArgs& d = args.device;
    const int width = portWidthOf(args);
    uint32_t value = 0;
    // A copy, because Number() may rewrite it; the messages quote args.value as typed.
    std::string number = args.value;
    if (!Number()(number).empty() || !CLI::detail::lexical_cast(number, value))
        throw UsageError("'" + args.value + "' is no value (a number" +
                         std::string(d.kind == HRX_DEVICE_AOUT ? ", or volts: -2.5V" : "") + ")");
    // Width 8 gives 0 to 255 and width 16 gives 0 to 65535. Without this test the casts to uint8_t
    // and uint16_t in write would silently drop the upper bits of a number.
    const Span span{0, (int64_t{1} << width) - 1};
    if (!span.contains(value))
        throw UsageError("value " + args.value + " does not fit " + deviceText(d) + ", " +
                         std::to_string(width) + " bits wide: 0 to " +
                         hex(static_cast<uint32_t>(span.high), width / 4));
    return value;
}

// Before a chain runs. Volts are checked against the output's range when the write runs: a
// configuration earlier in the chain may make the output unipolar.
void checkWrite(const PortArgs& args) {
    // Goes first, since the steps below rely on the device kind and the width of the port.
    checkDevice(args.device);
    // parseVolts throws by itself on a malformed voltage, so the form is settled here even though
    // the range is left for the run.
    if (parseVolts(args.value)) {
        if (args.device.kind != HRX_DEVICE_AOUT)
            throw UsageError("volts (" + args.value + ") are for the analog outputs (aout)");
        return;
    }
    // Called only for its exception; write works the value out again.
    numberValue(args);
}

void write(Output& out, const PortArgs& args) {
    const DeviceArgs& d = args.device;
    const int width = portWidthOf(args);
    const std::string board = boardName(d.board.kind, d.board.number);
    uint32_t value = 0;
    std::optional<double> volts = parseVolts(args.value);
    bool unipolar = args.unipolar;
    // The value is settled before openBoard, so a voltage out of range throws with no board
    // opened.
    if (volts) {
        // The option comes from an earlier config aout on the same board, kept by configOutputs.
        // Bit 2 is the "unipolar" word of kOutputNames; either it or --unipolar is enough.
        if (const auto option = rememberedOutputOption(board, d.port))
            unipolar = unipolar || (*option & 2);
        value = outputCode(*volts, unipolar, args.value);
    } else {
        value = numberValue(args);
    }
    auto opened = openBoard(d.board.kind, d.board.number);
    Device device(*opened, d.kind, d.unit, d.port);
    try {
        // The width alone picks the call, so --width 16 on an 8-bit port is passed on as asked,
        // and a refusal comes back through the hint below.
        if (width == 16)
            device.run("HRXWritePort16", [&](HRXDEVICE* r) {
                return HRXWritePort16(r, static_cast<uint16_t>(value));
            });
        else
            device.run("HRXWritePort",
                       [&](HRXDEVICE* r) { return HRXWritePort(r, static_cast<uint8_t>(value)); });
    } catch (CallFailure& failure) {
        // The retry repeats the value as the user typed it, so volts stay volts in the suggested
        // command.
        addPortHint(failure, d, deviceText(d), "write " + commandWords(d) + " " + args.value, width,
                    args.width != 0);
        throw;
    }
    std::string line = device.describe(*opened) + ": wrote " + valueText(value, width);
    out.data()["device"] = deviceJson(*opened, device);
    out.data()["width"] = width;
    out.data()["value"] = value;
    // The voltage is worked back from the code written, so it shows the rounded output and not the
    // figure asked for.
    if (d.kind == HRX_DEVICE_AOUT) {
        const OutputScale scale = outputScale(unipolar);
        // A bipolar code has to go through int16_t to get its sign back: 0xFFFF is -1 count, not
        // 65535.
        const double counts = unipolar ? static_cast<double>(value)
                                       : static_cast<double>(static_cast<int16_t>(value));
        const double v = counts / scale.countsPerVolt;
        // 1 / countsPerVolt is the size of one count in volts, passed along as the step of the
        // value.
        line += " (" + voltsText(v, 1 / scale.countsPerVolt) + " " + scale.name + ")";
        out.data()["volts"] = v;
        out.data()["scale"] = outputScale(unipolar).name;
    }
    out.line(line);
    if (args.readback) reportReadback(out, device, width);
}

void checkBit(const PortArgs& args) {
    const DeviceArgs& d = args.device;
    checkDevice(d);
    // The option itself lets 0 to 15 through for every port; here the limit becomes that of the
    // chosen one, so bit 9 of an 8-bit port is refused before the run.
    checkSpan("bit", args.bit, {0, defaultWidth(d.kind, d.port) - 1});
}

void bit(Output& out, const PortArgs& args) {
    const DeviceArgs& d = args.device;
    // HRXWriteBit takes no width: here it sets how many bits the readback moves.
    const int width = portWidthOf(args);
    auto board = openBoard(d.board.kind, d.board.number);
    Device device(*board, d.kind, d.unit, d.port);
    try {
        device.run("HRXWriteBit",
                   [&](HRXDEVICE* r) { return HRXWriteBit(r, args.bit, args.bitValue); });
    } catch (CallFailure& failure) {
        // The last argument is false because the width was no part of the failed call, which rules
        // out the hint to leave out --width.
        addPortHint(failure, d, deviceText(d),
                    "bit " + commandWords(d) + " " + std::to_string(args.bit) + " " +
                        (args.bitValue ? "on" : "off"),
                    width, false);
        throw;
    }
    out.line(device.describe(*board) + ": bit " + std::to_string(args.bit) +
             (args.bitValue ? " set" : " cleared"));
    out.data()["device"] = deviceJson(*board, device);
    out.data()["bit"] = args.bit;
    out.data()["value"] = args.bitValue;
    if (args.readback) reportReadback(out, device, width);
}

// ---- Watching a port -----------------------------------------------------------------------

struct WatchArgs {
    PortArgs port;
    // The pause between two reads, not a fixed rate: the time a read takes comes on top.
    uint32_t intervalMs = 100;
    std::optional<uint32_t> timeMs;
};

// The short name of a digital port that the simulated boards of a service let a program
// observe without opening it ("PIO0_550B"); nullopt for the boards of this run, or another
// device kind.
std::optional<std::string> observablePort(const DeviceArgs& d) {
    // The other device kinds are read through an opened device, wherever the boards are.
    if (d.kind != HRX_DEVICE_8255 && d.kind != HRX_DEVICE_ISOPORT && d.kind != HRX_DEVICE_RELAY)
        return std::nullopt;
    const contract::DevicePart part = contract::devicePart(d.kind, d.unit, d.port);
    // A device part without a text has no name to observe by. It is tested first, so
    // boardsAreShared is asked only about ports that could be observed.
    if (part.text[0] == '\0' || !boardsAreShared()) return std::nullopt;
    return boardName(d.board.kind, d.board.number) + "_" + part.text;
}

// Reads the port every interval and prints its value whenever it changes (and once at the
// start), with the time since the start, until --time has passed or Ctrl-C. The ports of a
// service's boards are observed as its front panel observes them, so that the watch holds
// nothing open and other programs go on using and changing the port; the boards of this run
// are read through the device.
void watch(Output& out, const WatchArgs& a) {
    const DeviceArgs& d = a.port.device;
    const int width = a.port.width ? a.port.width : defaultWidth(d.kind, d.port);
    // Declared before the device so that it is destroyed after it. Both stay empty when the port
    // is observed.
    std::shared_ptr<Board> board;
    std::unique_ptr<Device> device;
    // The loop calls this without knowing whether the value is observed or read through the
    // device. It hides the read command's function of the same name.
    std::function<uint32_t()> read;
    std::string label;
    Json deviceData;
    if (const auto name = observablePort(d)) {
        label = boardName(d.board.kind, d.board.number) + " " + deviceLabel(d.kind, d.unit, d.port);
        // No Device exists on this path, so the description comes from the arguments, with the
        // observed name where deviceJson has a path.
        deviceData = {{"board", boardName(d.board.kind, d.board.number)},
                      {"kind", deviceKindName(d.kind).value_or(std::to_string(d.kind))},
                      {"unit", d.unit},
                      {"port", portName(d.kind, d.port)},
                      {"port_code", d.port},
                      {"observed", *name}};
        // The mask keeps the bits of the chosen width, 0xFF for 8 and 0xFFFF for 16, so bits above
        // it cannot count as a change.
        read = [name = *name, width] { return observePort(name) & ((1u << width) - 1); };
    } else {
        board = openBoard(d.board.kind, d.board.number);
        device = std::make_unique<Device>(*board, d.kind, d.unit, d.port);
        label = device->describe(*board);
        deviceData = deviceJson(*board, *device);
        // Captures by reference, which holds because the function object is used only while these
        // locals exist.
        read = [&] {
            try {
                return readPort(*device, width);
            } catch (CallFailure& failure) {
                addPortHint(failure, d, deviceText(d), "", width, a.port.width != 0);
                throw;
            }
        };
    }
    // Set up after the board is open and kept to the end of the function, so an interrupt during
    // the loop ends it through pause and the summary is still written.
    InterruptScope catchInterrupt;
    const uint64_t start = nowNs();
    // --time 0: one read; without --time, until a signal.
    const bool limited = a.timeMs.has_value();
    // Widened before the multiplication: the longest time, 86400000 ms, is 8.64e13 ns and would
    // overflow 32 bits.
    const uint64_t limitNs = limited ? uint64_t{*a.timeMs} * 1000000 : 0;
    Json changes = Json::array();
    // Empty until the first read, so the starting value is printed even when it is 0.
    std::optional<uint32_t> last;
    uint64_t reads = 0;
    bool stopped = false;
    for (;;) {
        // Only the values at the reads are compared: a change that comes and goes within one
        // interval is not seen.
        const uint32_t value = read();
        ++reads;
        const uint64_t at = nowNs() - start;
        if (!last || value != *last) {
            char time[32];
            std::snprintf(time, sizeof time, "%10.3f s  ", at / 1e9);
            out.line(time + label + ": " + valueText(value, width));
            // Flushed at each change, so that output going to a pipe or a file shows it at once
            // and not when a buffer fills.
            out.out().flush();
            changes.push_back({{"time_s", at / 1e9}, {"value", value}});
            last = value;
        }
        // Tested after the read, so at least one read takes place and the last comes at or after
        // the limit.
        if (limited && at >= limitNs) break;
        uint32_t wait = a.intervalMs;
        // Cuts the last wait to the time left, rounded up to whole milliseconds: 1200000 ns left
        // give 2 ms. Rounded down, a rest below 1 ms would give waits of 0 and a busy loop. The
        // break above ensures that limitNs - at is positive.
        if (limited)
            wait =
                static_cast<uint32_t>(std::min<uint64_t>(wait, (limitNs - at + 999999) / 1000000));
        if (!pause(wait)) {
            stopped = true;
            break;
        }
    }
    const uint64_t watched = nowNs() - start;
    Json& j = out.data();
    j["device"] = deviceData;
    j["width"] = width;
    j["interval_ms"] = a.intervalMs;
    j["watched_ms"] = watched / 1000000;
    j["reads"] = reads;
    j["changes"] = changes;
    if (stopped) {
        j["interrupted"] = true;
        j["signal"] = interruptionName();
        // The first entry is the starting value and no change, so 3 entries are 2 changes. The
        // loop reads before it can be stopped, so there is at least one entry and the subtraction
        // cannot wrap.
        out.err() << "hrx: " << interruptionWord() << ": watched " << watched / 1000000 << " ms, "
                  << changes.size() - 1 << (changes.size() == 2 ? " change" : " changes") << '\n';
        // Thrown after the data is filled in, so an interrupted watch still reports what it saw.
        throw Interrupted{};
    }
}

// ---- Configuration -------------------------------------------------------------------------

struct ConfigArgs {
    // One type for all the config commands; each binds only the fields that its call takes.
    BoardArgs board;
    uint16_t unit = 0;
    int32_t mode = 0;
    int32_t directions[3] = {0, 0, 0};
    uint16_t options[4] = {1, 1, 1, 1};
};

// The numbers go to the calls unchanged. Ports A and B share a table; port C has one of its own
// with other numbers for in and out, and only "keep" is 3 in both.
const NameTable k8255ABNames = {{"in", 0}, {"out", 1}, {"keep", 3}};
const NameTable k8255CNames = {{"keep", 3}, {"in", 4}, {"low", 5}, {"high", 6}, {"out", 7}};
const NameTable kIsoNames = {{"in-inverted", 0}, {"out-inverted", 1}, {"in", 2}, {"out", 3}};
// The 2 of "unipolar" is the bit that write tests in the remembered option; the two have to stay
// in step.
const NameTable kOutputNames = {{"bipolar", 1}, {"unipolar", 2}};

void reportConfig(Output& out, const Board& board, const std::string& call,
                  const std::string& arguments, const Json& data) {
    // The status is a constant because callers get here only after check has let the call's result
    // pass.
    out.line(call + "(" + board.name() + ", " + arguments + "): " + statusName(HRX_OK));
    out.data()["board"] = board.name();
    out.data()["call"] = call;
    // Merges the fields of the particular call into those common to all configurations.
    out.data().update(data);
}

std::string directionText(const int32_t (&d)[3]) {
    return "A " + std::to_string(d[0]) + ", B " + std::to_string(d[1]) + ", C " +
           std::to_string(d[2]);
}

// Serves both config 8255 and config iso: the two calls take the same arguments, and only the
// function and the names accepted for the directions differ.
void config8255(Output& out, const ConfigArgs& a, bool isolated) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    const int32_t* d = a.directions;
    const char* call = isolated ? "HRXInitIsoDigModes" : "HRXInit8255Modes";
    const int32_t status =
        isolated ? HRXInitIsoDigModes(&board.record(), a.unit, a.mode, d[0], d[1], d[2])
                 : HRXInit8255Modes(&board.record(), a.unit, a.mode, d[0], d[1], d[2]);
    check(call, status);
    reportConfig(out, board, call,
                 "unit " + std::to_string(a.unit) + ", mode " + std::to_string(a.mode) + ", " +
                     directionText(a.directions),
                 {{"unit", a.unit}, {"mode", a.mode}, {"directions", {d[0], d[1], d[2]}}});
}

void configDio(Output& out, const ConfigArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    // Configurations work on the board's own record, so no Device is opened for them.
    check("HRXInitPCIDio", HRXInitPCIDio(&board.record(), a.unit));
    reportConfig(out, board, "HRXInitPCIDio", "unit " + std::to_string(a.unit), {{"unit", a.unit}});
}

void configOutputs(Output& out, const ConfigArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    const uint16_t* o = a.options;
    check("HRXInitAOutModes", HRXInitAOutModes(&board.record(), a.unit, o[0], o[1], o[2], o[3]));
    // Comes after check, so a refused configuration is not remembered. A later write of volts in
    // the chain picks its scale from this.
    rememberOutputOptions(board.name(), a.options);
    reportConfig(out, board, "HRXInitAOutModes",
                 "unit " + std::to_string(a.unit) + ", options " + std::to_string(o[0]) + " " +
                     std::to_string(o[1]) + " " + std::to_string(o[2]) + " " + std::to_string(o[3]),
                 {{"unit", a.unit}, {"options", {o[0], o[1], o[2], o[3]}}});
}

void configRelay(Output& out, const ConfigArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    check("HRXInitPCIRelay", HRXInitPCIRelay(&board.record(), a.unit));
    reportConfig(out, board, "HRXInitPCIRelay", "unit " + std::to_string(a.unit),
                 {{"unit", a.unit}});
}

// --unit of a configuration of the devices of `deviceKind`, named `what` ("the 8255").
void addUnit(CLI::App* command, ConfigArgs& args, uint32_t deviceKind, const std::string& what) {
    // Limits the unit to what the device kind can have at all; whether the chosen board has it is
    // left to unitCheck.
    command
        ->add_option("-u,--unit", args.unit,
                     "Unit of " + what + ": " + unitsText(deviceKind) + " (default 0)")
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(deviceNumberSpan(deviceKind)));
}

// The check of a configuration's unit.
Check unitCheck(const std::shared_ptr<ConfigArgs>& args, uint32_t deviceKind) {
    // Holds the arguments by shared pointer and reads them only when the check runs: at this point
    // the board kind and the unit are not parsed yet.
    return [args, deviceKind](bool) { checkUnit(args->board.kind, deviceKind, args->unit); };
}

void addDirections(CLI::App* command, ConfigArgs& args, const NameTable& ab, const NameTable& c) {
    const char* names[3] = {"a", "b", "c"};
    // Positions 0 and 1 take the table for ports A and B and position 2 the one for C. Plain
    // numbers pass beside the names, limited only by the type of the field.
    for (int p = 0; p < 3; ++p)
        command
            ->add_option(names[p], args.directions[p],
                         std::string("Direction of port ") + static_cast<char>('A' + p) + ": " +
                             namesText(p < 2 ? ab : c))
            ->required()
            ->type_name("DIR")
            ->transform(NameOrNumber(p < 2 ? ab : c, "direction"))
            ->check(InTypeRange<int32_t>());
    command->add_option("-m,--mode", args.mode, "Mode (0, the only one the boards have)")
        ->transform(Number())
        ->check(InTypeRange<int32_t>());
}

}  // namespace

void addDigitalCommands(CLI::App& app, Commands& commands) {
    // Each of the four port commands has an object of its own, kept alive by the callbacks that
    // capture the pointer, while the options store into its fields.
    auto readArgs = std::make_shared<PortArgs>();
    CLI::App* readCommand = commands.add(
        app, "read", "Read a port (HRXReadPort, HRXReadPort16)",
        [readArgs](Output& out) { read(out, *readArgs); },
        [readArgs](bool) { checkDevice(readArgs->device); });
    addDeviceArgs(readCommand, readArgs->device, false);
    addWidth(readCommand, *readArgs);

    auto writeArgs = std::make_shared<PortArgs>();
    CLI::App* writeCommand = commands.add(
        app, "write", "Write a port (HRXWritePort, HRXWritePort16)",
        [writeArgs](Output& out) { write(out, *writeArgs); },
        [writeArgs](bool) { checkWrite(*writeArgs); });
    addDeviceArgs(writeCommand, writeArgs->device, true);
    // No transform or check here: the text is judged by checkWrite, once the device it is meant
    // for is known.
    writeCommand
        ->add_option("value", writeArgs->value,
                     "Value (decimal, 0x hex or 0b binary) that fits the port's width; an analog "
                     "output also takes volts: -2.5V, 250mV")
        ->required()
        ->type_name("VALUE");
    addWidth(writeCommand, *writeArgs);
    writeCommand->add_flag("-r,--readback", writeArgs->readback, "Read the port back afterwards");
    writeCommand->add_flag("--unipolar", writeArgs->unipolar,
                           "Volts for a unipolar analog output, " + outputRangeText(true) +
                               " (default bipolar, " + outputRangeText(false) +
                               ", unless hrx config aout made it unipolar earlier in the chain)");

    auto bitArgs = std::make_shared<PortArgs>();
    CLI::App* bitCommand = commands.add(
        app, "bit", "Set or clear one bit of a port (HRXWriteBit)",
        [bitArgs](Output& out) { bit(out, *bitArgs); }, [bitArgs](bool) { checkBit(*bitArgs); });
    addDeviceArgs(bitCommand, bitArgs->device, true);
    // 15 is the highest bit of the widest port. The port may not be known while this option is
    // parsed, so checkBit does the narrower test.
    bitCommand
        ->add_option("bit", bitArgs->bit, "Bit number: 0 to 7, or 0 to 15 on the 16-bit ports")
        ->required()
        ->transform(Number())
        ->check(InSpan({0, 15}));
    bitCommand->add_option("value", bitArgs->bitValue, "on/set/1 or off/clear/0")
        ->required()
        ->transform(NameOrNumber({{"on", 1}, {"set", 1}, {"off", 0}, {"clear", 0}}, "bit value"))
        ->check(InSpan({0, 1}));
    addWidth(bitCommand, *bitArgs);
    bitCommand->add_flag("-r,--readback", bitArgs->readback, "Read the port back afterwards");

    auto watchArgs = std::make_shared<WatchArgs>();
    CLI::App* watchCommand = commands.add(
        app, "watch",
        "Poll a port (HRXReadPort, HRXReadPort16) and print its value whenever it changes, "
        "until --time or Ctrl-C",
        [watchArgs](Output& out) { watch(out, *watchArgs); },
        [watchArgs](bool) { checkDevice(watchArgs->port.device); });
    addDeviceArgs(watchCommand, watchArgs->port.device, false);
    addWidth(watchCommand, watchArgs->port);
    watchCommand
        ->add_option("-i,--interval", watchArgs->intervalMs,
                     "Time between reads, 1 to 60000 ms (default 100)")
        ->transform(Number())
        ->check(InSpan({1, 60000, "ms"}));
    // Without the option the optional stays empty, which the loop takes as no limit; 0 is a limit
    // and gives a single read.
    watchCommand
        ->add_option("-t,--time", watchArgs->timeMs,
                     "Stop after this many ms, 0 to 86400000 (default: until Ctrl-C)")
        ->transform(Number())
        ->check(InSpan({0, 86400000, "ms"}));

    CLI::App* config = commands.group(
        app, "config", "Configure a board through its base device (the HRXInit... requests)");

    // Shared by the config commands below, each of which captures the pointer in its run and in
    // its check.
    auto args = std::make_shared<ConfigArgs>();
    CLI::App* c8255 = commands.add(
        *config, "8255", "Mode and port directions of an 8255 (HRXInit8255Modes)",
        [args](Output& out) { config8255(out, *args, false); }, unitCheck(args, HRX_DEVICE_8255));
    addBoardArgs(c8255, args->board);
    addDirections(c8255, *args, k8255ABNames, k8255CNames);
    addUnit(c8255, *args, HRX_DEVICE_8255, "the 8255");

    // The flag true selects the isolated call in config8255, and all three ports use the same
    // table of names.
    CLI::App* iso = commands.add(
        *config, "iso", "Mode and directions of the isolated ports (HRXInitIsoDigModes)",
        [args](Output& out) { config8255(out, *args, true); }, unitCheck(args, HRX_DEVICE_ISOPORT));
    addBoardArgs(iso, args->board);
    addDirections(iso, *args, kIsoNames, kIsoNames);
    addUnit(iso, *args, HRX_DEVICE_ISOPORT, "the isolated ports");

    CLI::App* dio = commands.add(
        *config, "dio", "Isolated ports A and B outputs, C inputs (HRXInitPCIDio)",
        [args](Output& out) { configDio(out, *args); }, unitCheck(args, HRX_DEVICE_ISOPORT));
    addBoardArgs(dio, args->board);
    addUnit(dio, *args, HRX_DEVICE_ISOPORT, "the isolated ports");

    CLI::App* aout = commands.add(
        *config, "aout", "Options of the four analog outputs (HRXInitAOutModes)",
        [args](Output& out) { configOutputs(out, *args); }, unitCheck(args, HRX_DEVICE_AOUT));
    addBoardArgs(aout, args->board);
    // The arguments are output0 to output3, all required, since HRXInitAOutModes sets the four
    // together and has to be given a word for each.
    for (int o = 0; o < 4; ++o)
        aout->add_option(
                "output" + std::to_string(o), args->options[o],
                "Option word of output " + std::to_string(o) + ": " + namesText(kOutputNames))
            ->required()
            ->type_name("OPTION")
            ->transform(NameOrNumber(kOutputNames, "output option"))
            ->check(InTypeRange<uint16_t>());
    addUnit(aout, *args, HRX_DEVICE_AOUT, "the analog outputs");

    // Takes no directions or options: the board and the unit are all that HRXInitPCIRelay is
    // given.
    CLI::App* relay = commands.add(
        *config, "relay", "The relay board's configuration (HRXInitPCIRelay)",
        [args](Output& out) { configRelay(out, *args); }, unitCheck(args, HRX_DEVICE_RELAY));
    addBoardArgs(relay, args->board);
    addUnit(relay, *args, HRX_DEVICE_RELAY, "the relays");
}

}  // namespace hrx::tool
