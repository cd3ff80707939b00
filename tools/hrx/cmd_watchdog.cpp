// The watchdog: hrx wdt status (HRXReadWdt), set (HRXSetWdt), refresh and op (HRXWatchdog).
#include <memory>

#include "capabilities.h"
#include "commands.h"
#include "common/simulator_options.h"
#include "contract/little_endian.h"
#include "library.h"
#include "output.h"
#include "watchdog_blocks.h"

namespace hrx::tool {

WatchdogStatus decodeWatchdogStatus(const uint8_t (&block)[14]) {
    WatchdogStatus s;
    const uint16_t bits = contract::readLe16(block);
    s.enabled = bits & 1;
    s.tripped = bits & 2;
    s.warning = bits & 4;
    s.timeLeftMs = contract::readLe32(block + 2);
    s.timeoutMs = contract::readLe32(block + 6);
    s.trips = contract::readLe32(block + 10);
    return s;
}

std::array<uint8_t, 20> watchdogSetBlock(uint32_t timeoutMs, uint32_t warningMs, bool enable,
                                         bool clearTrip) {
    std::array<uint8_t, 20> block{};
    contract::writeLe32(block.data(), timeoutMs);
    contract::writeLe32(block.data() + 4, (enable ? 1u : 0u) | (clearTrip ? 2u : 0u));
    contract::writeLe32(block.data() + 8, warningMs);
    return block;
}

std::string describeWatchdog(const WatchdogStatus& s) {
    std::string text = s.enabled ? "enabled" : "disabled";
    if (s.tripped) text += ", tripped";
    if (s.warning) text += ", warning";
    text += "; timeout " + std::to_string(s.timeoutMs) + " ms";
    // The time left is shown for an enabled watchdog only, while the time-out and the trip count
    // are shown in either state.
    if (s.enabled) text += ", " + std::to_string(s.timeLeftMs) + " ms left";
    text += "; " + std::to_string(s.trips) + (s.trips == 1 ? " trip" : " trips");
    return text;
}

namespace {

// The initial values here are the defaults the help texts promise, such as a time-out of 1000 ms
// and no warning, so the two must change together.
struct WatchdogArgs {
    BoardArgs board;
    uint16_t unit = 0;
    uint32_t timeout = 1000;
    uint32_t warning = 0;
    bool disable = false;
    bool clearTrip = false;
    int32_t operation = 0;
    uint8_t value = 0;
};

void reportDevice(Output& out, const Board& board) {
    out.data()["board"] = board.name();
}

void requireWatchdog(const WatchdogArgs& a) {
    requireFeature(a.board.kind, &BoardKindInfo::watchdog, "watchdog", "", "a watchdog");
    checkUnit(a.board.kind, HRX_DEVICE_WATCHDOG, a.unit);
}

// The span allowed for the warning depends on the time-out, so it is checked here, with both
// values known, and not on the option itself. A warning of 0 means none and skips the span check.
void checkSet(const WatchdogArgs& a) {
    if (a.warning)
        checkSpan("--warning", a.warning, watchdogWarningSpan(a.timeout), "or 0 for none");
    requireWatchdog(a);
}

void checkOperation(const WatchdogArgs& a, int32_t operation) {
    // The value byte is a time-out for operation 4 alone, so the narrower span applies there; with
    // other operations any byte passes.
    if (operation == 4) checkSpan("value", a.value, watchdogTimeoutUnitsSpan());
    requireWatchdog(a);
}

void status(Output& out, const WatchdogArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    Device device(board, HRX_DEVICE_WATCHDOG, a.unit, 0);
    uint8_t block[14] = {};
    // The lambda hands the open record to the library, and Device gets the status together with
    // the call's name. The block is decoded after this step, so the zeros it starts with are not
    // what gets reported when the library fills it.
    device.run("HRXReadWdt", [&](HRXDEVICE* d) { return HRXReadWdt(d, block); });
    const WatchdogStatus s = decodeWatchdogStatus(block);
    out.line(board.name() + " watchdog: " + describeWatchdog(s));
    out.line("  read block: " + hexBytes(block, sizeof block));
    reportDevice(out, board);
    Json& d = out.data();
    d["enabled"] = s.enabled;
    d["tripped"] = s.tripped;
    d["warning"] = s.warning;
    d["time_left_ms"] = s.timeLeftMs;
    d["timeout_ms"] = s.timeoutMs;
    d["trips"] = s.trips;
    d["block"] = hexBytes(block, sizeof block);
}

void set(Output& out, const WatchdogArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    Device device(board, HRX_DEVICE_WATCHDOG, a.unit, 0);
    // The option says disable and the block says enable, hence the negation: plain "wdt set" arms
    // the watchdog.
    const auto block = watchdogSetBlock(a.timeout, a.warning, !a.disable, a.clearTrip);
    device.run("HRXSetWdt", [&](HRXDEVICE* d) { return HRXSetWdt(d, block.data()); });
    out.line(board.name() + " watchdog set: timeout " + std::to_string(a.timeout) + " ms" +
             (a.warning ? ", warning at " + std::to_string(a.warning) + " ms left" : "") +
             (a.disable ? ", disabled" : ", enabled") + (a.clearTrip ? ", trip cleared" : ""));
    out.line("  set block: " + hexBytes(block.data(), block.size()));
    reportDevice(out, board);
    out.data()["timeout_ms"] = a.timeout;
    out.data()["warning_ms"] = a.warning;
    out.data()["enabled"] = !a.disable;
    out.data()["block"] = hexBytes(block.data(), block.size());
}

const NameTable kOperationNames = {
    {"disable", 0}, {"enable", 1}, {"refresh", 2}, {"clear", 3}, {"timeout", 4}};

void operate(Output& out, const WatchdogArgs& a, int32_t operation) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    Device device(board, HRX_DEVICE_WATCHDOG, a.unit, 0);
    device.run("HRXWatchdog", [&](HRXDEVICE* d) { return HRXWatchdog(d, operation, &a.value); });
    // The name starts as the decimal number and is replaced when the table knows it, so 2 is
    // reported as "refresh" and an unlisted number as itself.
    std::string name = std::to_string(operation);
    for (const auto& [text, number] : kOperationNames)
        if (number == operation) name = text;
    out.line(board.name() + " watchdog: operation " + name + " with value " +
             std::to_string(a.value) + " done");
    reportDevice(out, board);
    out.data()["operation"] = operation;
    out.data()["value"] = a.value;
}

void addCommon(CLI::App* command, WatchdogArgs& args) {
    addBoardArgs(command, args.board);
    command
        ->add_option(
            "-u,--unit", args.unit,
            "Device number of the watchdog: " + unitsText(HRX_DEVICE_WATCHDOG) + " (default 0)")
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(deviceNumberSpan(HRX_DEVICE_WATCHDOG)));
}

}  // namespace

void addWatchdogCommands(CLI::App& app, Commands& commands) {
    CLI::App* wdt = commands.group(app, "wdt", "Operate the watchdog of a WDT board");
    auto args = std::make_shared<WatchdogArgs>();

    CLI::App* statusCommand = commands.add(
        *wdt, "status", "Read the watchdog's state (HRXReadWdt)",
        [args](Output& out) { status(out, *args); }, [args](bool) { requireWatchdog(*args); });
    addCommon(statusCommand, *args);

    CLI::App* setCommand = commands.add(
        *wdt, "set", "Set the time-out and arm the watchdog (HRXSetWdt)",
        [args](Output& out) { set(out, *args); }, [args](bool) { checkSet(*args); });
    addCommon(setCommand, *args);
    setCommand
        ->add_option("-t,--timeout", args->timeout,
                     "Time-out, " + watchdogTimeoutSpan().text() + " (default 1000)")
        ->transform(Number())
        ->check(InSpan(watchdogTimeoutSpan()));
    setCommand
        ->add_option("-w,--warning", args->warning,
                     "Warn when this many ms are left: below the time-out (default 0: no "
                     "warning)")
        ->transform(Number())
        ->check(InSpan({0, watchdogTimeoutSpan().high - 1, "ms"}));
    setCommand->add_flag("--disable", args->disable, "Disarm instead of arming");
    setCommand->add_flag("--clear-trip", args->clearTrip, "Clear a trip");

    CLI::App* refresh = commands.add(
        *wdt, "refresh", "Restart the time-out (HRXWatchdog 2)",
        [args](Output& out) { operate(out, *args, 2); },
        [args](bool) { checkOperation(*args, 2); });
    addCommon(refresh, *args);

    CLI::App* op = commands.add(
        *wdt, "op", "Any watchdog operation (HRXWatchdog)",
        [args](Output& out) { operate(out, *args, args->operation); },
        [args](bool) { checkOperation(*args, args->operation); });
    addCommon(op, *args);
    op->add_option("operation", args->operation,
                   "disable 0, enable 1, refresh 2, clear 3, timeout 4 (value: the time-out, " +
                       watchdogTimeoutUnitsSpan().text() + ")")
        ->required()
        ->transform(NameOrNumber(kOperationNames, "watchdog operation"))
        ->check(InSpan(watchdogOperationSpan()));
    op->add_option("value", args->value, "Value byte, 0 to 255 (default 0)")
        ->transform(Number())
        ->check(InSpan({0, 255}));
}

}  // namespace hrx::tool
