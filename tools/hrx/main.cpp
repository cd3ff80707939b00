// hrx: the command-line tool of hrxdll32. Lists and identifies boards, reads and writes ports,
// configures boards, takes analog samples and blocks, runs the pacer clock and the watchdog,
// and tours the simulated boards. Exit status: 0 done, 1 a library call (or the tool) failed,
// 2 bad arguments.
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "commands.h"
#include "library.h"
#include "output.h"
#include "simulator.h"

namespace hrx::tool {
namespace {

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
const char* const kThen = "then";

// One command of the command line, parsed by an application of its own.
struct Segment {
    std::unique_ptr<CLI::App> app;
    Commands commands;
    bool json = false;
    SimulatorOptions simulator;
};

std::unique_ptr<Segment> makeSegment() {
    auto segment = std::make_unique<Segment>();
    auto& app = segment->app;
    app = std::make_unique<CLI::App>(
        "hrx: drive the data-acquisition boards through hrxdll32" +
            std::string(haveSimulator() ? " (here: the simulated boards)" : ""),
        "hrx");
    app->fallthrough();
    app->require_subcommand(1);
    app->set_version_flag("--version", "hrx " HRX_TOOL_VERSION);
    app->footer(
        "Boards are named by kind (PIO, DIO, ADC, WDT, RLY, or 17 to 21) and number; devices\n"
        "by kind (8255/port, counter, iso, ain, aout, watchdog, relay, or 0 to 6) and port.\n"
        "Commands can be chained with 'then', e.g.\n"
        "  hrx config 8255 PIO 0 out in keep then write PIO 0 port A 0x5A\n"
        "Exit status: 0 done, 1 a call failed (its status name is shown), 2 bad arguments.\n");
    app->add_flag("--json", segment->json, "Report in JSON");
    addSimulatorOptions(*app, segment->simulator);
    addBoardCommands(*app, segment->commands);
    addDigitalCommands(*app, segment->commands);
    addAnalogCommands(*app, segment->commands);
    addCounterCommands(*app, segment->commands);
    addWatchdogCommands(*app, segment->commands);
    addDemoCommand(*app, segment->commands);
    return segment;
}

// The usage of the deepest subcommand that the parse reached ("hrx config 8255").
std::string usageText(const CLI::App& app) {
    const CLI::App* at = &app;
    std::string path;
    for (;;) {
        const auto subcommands = at->get_subcommands();
        if (subcommands.empty()) break;
        path += (path.empty() ? "" : " ") + at->get_name();
        at = subcommands.front();
    }
    return at->help(path);
}

int usage(const CLI::App& app, const std::string& message) {
    std::cerr << "hrx: " << message << "\n\n" << usageText(app);
    return kExitUsage;
}

int run(int argc, char** argv) {
    // The command line, cut at each 'then'.
    std::vector<std::vector<std::string>> pieces(1);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == kThen)
            pieces.emplace_back();
        else
            pieces.back().emplace_back(argv[i]);
    }

    // Every command is parsed before the first runs, so that bad arguments change nothing.
    std::vector<std::unique_ptr<Segment>> segments;
    bool json = false;
    for (auto& piece : pieces) {
        auto segment = makeSegment();
        std::vector<std::string> reversed(piece.rbegin(), piece.rend());
        try {
            segment->app->parse(reversed);
        } catch (const CLI::ParseError& e) {
            if (e.get_exit_code() == 0) return segment->app->exit(e);
            return usage(*segment->app, e.what());
        }
        json = json || segment->json;
        segments.push_back(std::move(segment));
    }

    Output out(json, std::cout, std::cerr);
    int status = 0;
    for (auto& segment : segments) {
        const auto [action, name] = segment->commands.chosen(*segment->app);
        if (!action) return usage(*segment->app, "a command is needed");
        out.begin(name);
        try {
            applySimulatorOptions(segment->simulator);
            (*action)(out);
        } catch (const UsageError& e) {
            return usage(*segment->app, e.what());
        } catch (const CallFailure& failure) {
            out.failure(failure);
            status = kExitFailed;
        } catch (const std::exception& e) {
            out.failure(e.what());
            status = kExitFailed;
        }
        const std::vector<std::string> trace = takeTrace();
        if (!trace.empty()) {
            for (const std::string& line : trace) out.line("  driver: " + line);
            out.data()["trace"] = trace;
        }
        out.end();
        if (status != 0) break;
    }
    out.finish();
    return status;
}

}  // namespace
}  // namespace hrx::tool

int main(int argc, char** argv) {
    return hrx::tool::run(argc, argv);
}
