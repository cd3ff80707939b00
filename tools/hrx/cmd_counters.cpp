// Counters: hrx counter (park a counter under an input selector) and hrx pacer (run the pacer
// clock for a time and count its ticks).
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "capabilities.h"
#include "commands.h"
#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "contract/pacer_clock.h"
#include "library.h"
#include "output.h"
#include "pacer.h"

namespace hrx::tool {

namespace {

// The options write into these fields during the parse and the run reads them later; 6 is the
// number that "held" stands for, and it remains when -i is not given.
struct CounterArgs {
    BoardArgs board;
    uint16_t counter = 0;
    uint8_t input = 6;
};

// The counter number goes in the place of the port, with unit 0, so the device opened is the
// counter itself and the call needs only the selector. A failed call leaves by exception, before
// anything is reported.
void counter(Output& out, const CounterArgs& a) {
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    Device device(board, HRX_DEVICE_COUNTER, 0, a.counter);
    device.run("HRXProgramCounter", [&](HRXDEVICE* d) { return HRXProgramCounter(d, a.input); });
    out.line(board.name() + " counter " + std::to_string(a.counter) + ": parked under input " +
             std::to_string(a.input));
    out.data()["board"] = board.name();
    out.data()["counter"] = a.counter;
    out.data()["input"] = a.input;
}

// The functions stay as typed: checkPacer parses them to refuse bad text early, and pacer parses
// them again for use.
struct PacerArgs {
    BoardArgs board;
    uint32_t period = 10;
    uint32_t duration = 1000;
    std::vector<std::string> functions;
    bool keepRunning = false;
};

// A pacer clock left running for the commands after it in the chain, with its board.
struct RunningPacer {
    // Members are destroyed in reverse order of declaration, so the board has to stay above the
    // clock: swapped, the board could go while the clock still needs it.
    std::shared_ptr<Board> board;
    std::unique_ptr<PacerClock> clock;  // goes first: it stops the clock on the board
};

// WORD or WORD=VALUE, numbers as elsewhere.
std::pair<uint32_t, uint32_t> parseFunction(const std::string& text) {
    // "3=513" gives word 3 and value 513, which is bit 513 % 256 = 1 of port 513 / 256 = 2.
    // Without "=", find returns npos, the word is the whole text and the value is 0.
    const std::size_t equals = text.find('=');
    std::string word = text.substr(0, equals);
    std::string value = equals == std::string::npos ? "0" : text.substr(equals + 1);
    std::pair<uint32_t, uint32_t> parsed;
    // Number() returns an empty string for text it accepts and may rewrite its argument, so it
    // works on copies and the message shows the text as typed.
    if (!Number()(word).empty() || !CLI::detail::lexical_cast(word, parsed.first) ||
        !Number()(value).empty() || !CLI::detail::lexical_cast(value, parsed.second))
        throw UsageError("--function: '" + text + "' is not WORD or WORD=VALUE");
    return parsed;
}

// The parsed pairs are dropped here; only the UsageError of a bad one matters, raised before the
// board is opened.
void checkPacer(const PacerArgs& a) {
    requireFeature(a.board.kind, &BoardKindInfo::counters, "counters", "no pacer clock");
    for (const std::string& text : a.functions) parseFunction(text);
}

void pacer(Output& out, const PacerArgs& a) {
    std::vector<std::pair<uint32_t, uint32_t>> functions;
    // Parsing comes before openBoard, so text that does not parse throws with no board opened.
    for (const std::string& text : a.functions) functions.push_back(parseFunction(text));
    auto opened = openBoard(a.board.kind, a.board.number);
    Board& board = *opened;
    // Held by pointer so that --keep-running can hand the clock over. Until then this function
    // owns it, and an exception below destroys it, which stops the clock.
    auto clockHolder = std::make_unique<PacerClock>(board);
    PacerClock& clock = *clockHolder;
    Json registered = Json::array();
    for (auto [word, value] : functions) {
        // The call gets the address of value and may overwrite it, so the number asked for is kept
        // for the report.
        const uint32_t given = value;
        check("HRXAddPacerFunction", HRXAddPacerFunction(&board.record(), word, &value));
        out.line(board.name() + " pacer function " + std::to_string(word) + " with value " +
                 std::to_string(given) + ": value back " + std::to_string(value));
        registered.push_back({{"function", word}, {"value", given}, {"value_back", value}});
    }
    check("HRXStartPacer", HRXStartPacer(&board.record(), a.period), &board.record().counter[1]);
    // Taken after the start has succeeded, so the measured time leaves out opening the board and
    // registering the functions.
    const uint64_t start = nowNs();
    bool stopped = false;
    {
        // The scope covers the wait alone. pause returns false when an interrupt cuts it short,
        // and the code below then still reads the ticks and reports the shorter run.
        InterruptScope catchInterrupt;
        stopped = !pause(a.duration);
    }
    // The ticks are read while the clock still runs, right before the elapsed time, so that both
    // figures describe the same stretch.
    const std::optional<uint32_t> ticks = pacerTicks(board);
    const uint64_t ranNs = nowNs() - start;
    // An interrupted run does not hand its clock on, even with --keep-running: it takes the other
    // branch and stops it.
    if (a.keepRunning && !stopped) {
        auto running = std::make_shared<RunningPacer>();
        // This second owner keeps the board open after the function returns, for as long as the
        // running clock is held.
        running->board = opened;
        running->clock = std::move(clockHolder);
        keepUntilEndOfRun(running);
    } else {
        clock.stop();
    }

    const uint64_t counts = contract::pacerTickCounts(a.period);
    // The period is worked back from the counts loaded, not from the one asked for. At 4 MHz a
    // millisecond is 4000 counts, so 40000 counts are 10.000 ms.
    const double periodMs = static_cast<double>(counts) / contract::kPacerCountsPerMillisecond;
    char text[160];
    std::snprintf(
        text, sizeof text,
        "%s pacer: period %u ms loads %llu counts of the 4 MHz clock (%.3f ms); ran %.0f ms",
        board.name().c_str(), a.period, static_cast<unsigned long long>(counts), periodMs,
        ranNs / 1e6);
    out.line(text);
    out.line(ticks ? "  ticks: " + std::to_string(*ticks)
                   : std::string("  ticks: not known (the board driver does not report them)"));
    Json& d = out.data();
    d["board"] = board.name();
    d["period_ms"] = a.period;
    d["counts"] = counts;
    d["clock_period_ms"] = periodMs;
    d["ran_ms"] = ranNs / 1e6;
    // Null means that the driver reports no ticks, which differs from a count of 0.
    d["ticks"] = ticks ? Json(*ticks) : Json(nullptr);
    d["functions"] = registered;
    if (a.keepRunning && !stopped) {
        out.line("  the pacer clock keeps running until the chain ends");
        d["running"] = true;
    }
    // Thrown last, so the text and the data of the shortened run are complete before the exception
    // leaves.
    if (stopped) {
        out.err() << "hrx: " << interruptionWord() << ": the pacer clock ran "
                  << static_cast<uint64_t>(ranNs / 1e6) << " ms\n";
        d["interrupted"] = true;
        d["signal"] = interruptionName();
        throw Interrupted{};
    }
}

}  // namespace

void addCounterCommands(CLI::App& app, Commands& commands) {
    // The callbacks hold this pointer by value and the options refer to its fields, so the
    // arguments outlive this function.
    auto counterArgs = std::make_shared<CounterArgs>();
    CLI::App* counterCommand = commands.add(
        app, "counter", "Park a counter under an input selector (HRXProgramCounter)",
        [counterArgs](Output& out) { counter(out, *counterArgs); },
        [counterArgs](bool) {
            requireFeature(counterArgs->board.kind, &BoardKindInfo::counters, "counters");
        });
    addBoardArgs(counterCommand, counterArgs->board);
    // The transform runs before the check, so the span is tested on the number that Number() made
    // of the text.
    counterCommand->add_option("counter", counterArgs->counter, "Counter " + counterSpan().text())
        ->required()
        ->transform(Number())
        ->check(InSpan(counterSpan()));
    // Either name becomes its number first; a plain number passes too, as long as it fits the
    // uint8_t field.
    counterCommand
        ->add_option("-i,--input", counterArgs->input,
                     "Input selector: external (2) or held (6, the default)")
        ->transform(NameOrNumber({{"external", 2}, {"held", 6}}, "input selector"))
        ->check(InTypeRange<uint8_t>());

    auto pacerArgs = std::make_shared<PacerArgs>();
    CLI::App* pacerCommand = commands.add(
        app, "pacer",
        "Run the pacer clock for a time and count its ticks (HRXInitPacer, HRXStartPacer, "
        "HRXStopPacer)",
        [pacerArgs](Output& out) { pacer(out, *pacerArgs); },
        [pacerArgs](bool) { checkPacer(*pacerArgs); });
    addBoardArgs(pacerCommand, pacerArgs->board);
    pacerCommand
        ->add_option("-p,--period", pacerArgs->period,
                     "Pacer period, " + pacerPeriodSpan().text() + " (default 10)")
        ->transform(Number())
        ->check(InSpan(pacerPeriodSpan()));
    pacerCommand
        ->add_option("-t,--time", pacerArgs->duration,
                     "How long to run it, " + pacerTimeSpan().text() + " (default 1000)")
        ->transform(Number())
        ->check(InSpan(pacerTimeSpan()));
    pacerCommand->add_flag("--keep-running", pacerArgs->keepRunning,
                           "Leave the clock running (with its functions) for the commands after "
                           "it in the chain; it stops when the chain ends");
    pacerCommand->add_option(
        "-f,--function", pacerArgs->functions,
        "Register a pacer function WORD[=VALUE] before the start (HRXAddPacerFunction); the "
        "boards' words: 1 read the ticks, 2 write the tick count to port VALUE, 3 toggle bit "
        "VALUE % 256 of port VALUE / 256 (docs/simulator.md)");
}

}  // namespace hrx::tool
