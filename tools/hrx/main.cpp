// hrx: the command-line tool of hrxdll32. Lists and identifies boards, reads, writes and watches
// ports, configures boards, takes analog samples and blocks (or streams them), runs the pacer
// clock and the watchdog, and tours the simulated boards. Exit status: 0 done, 1 a library call
// (or the tool, or a write) failed, 2 bad arguments, 3 no simulator service runs (hrx sim), 130
// stopped by Ctrl-C (143 by SIGTERM, 129 by SIGHUP).
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#else
#include <signal.h>
#endif

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "commands.h"
#include "common/interrupt.h"
#include "common/simulator_options.h"
#include "library.h"
#include "output.h"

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
    app->set_help_all_flag("--help-all", "Print this help and that of every command");
    app->footer(
        "Boards are named by kind (PIO, DIO, ADC, WDT, RLY, or 17 to 21) and number (PIO 0,\n"
        "or PIO0 as hrx list prints it); devices by kind (8255/port, counter, iso, ain, aout,\n"
        "watchdog, relay, or 0 to 6) and port.\n"
        "Commands can be chained with 'then', e.g.\n"
        "  hrx config 8255 PIO 0 out in keep then write PIO 0 port A 0x5A\n"
#ifdef HRX_TOOL_SERVICE
        "With a simulator service running (hrx sim start) every run uses its boards and their\n"
        "state; without one each run starts from power-up.\n"
#endif
        "Exit status: 0 done, 1 a call or a write failed (its name and reason are shown),\n"
        "2 bad arguments, "
#ifdef HRX_TOOL_SERVICE
        "3 no simulator service runs (hrx sim status, hrx sim stop),\n"
#endif
        "130 stopped by Ctrl-C, 143 by SIGTERM, 129 by SIGHUP (what was acquired is kept).\n");
    app->add_flag("--json", segment->json, "Report in JSON (a chain as an array)");
    addSimulatorOptions(*app, segment->simulator);
    addBoardCommands(*app, segment->commands);
    addDigitalCommands(*app, segment->commands);
    addAnalogCommands(*app, segment->commands);
    addCounterCommands(*app, segment->commands);
    addWatchdogCommands(*app, segment->commands);
    addTimeCommands(*app, segment->commands);
    addDemoCommand(*app, segment->commands);
#ifdef HRX_TOOL_SERVICE
    addSimCommands(*app, segment->commands, segment->simulator);
#endif
    return segment;
}

// The deepest subcommand that the parse reached, and its path ("hrx config 8255").
std::pair<const CLI::App*, std::string> deepest(const CLI::App& app) {
    const CLI::App* at = &app;
    std::string path = "hrx";
    for (;;) {
        const auto subcommands = at->get_subcommands();
        if (subcommands.empty()) return {at, path};
        at = subcommands.front();
        path += " " + at->get_name();
    }
}

std::vector<std::string> optionNames(const CLI::App* at) {
    std::vector<std::string> names;
    for (; at; at = at->get_parent())
        for (const CLI::Option* option : at->get_options()) {
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
            for (const std::string& name : option->get_snames()) names.push_back("-" + name);
        }
    return names;
}

std::string pathOf(const CLI::App* app) {
    std::string path;
    for (; app && app->get_parent(); app = app->get_parent()) path = " " + app->get_name() + path;
    return "hrx" + path;
}

// What is wrong with the words of one command, found by walking them through the command
// table: an unknown command or option, named with the nearest valid one. `where` becomes the
// command the words reached. Empty when the walk finds nothing wrong.
std::string misspelling(const CLI::App& root, const std::vector<std::string>& words,
                        std::string& where, const CLI::App*& whereApp) {
    const CLI::App* at = &root;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word == "--") break;
        if (optionLike(word)) {
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = findOption(at, name);
            if (!option) {
                whereApp = at;
                where = pathOf(at);
                return "unknown option '" + name + "'" + didYouMean(name, optionNames(at));
            }
            if (word.find('=') == std::string::npos && option->get_items_expected_max() > 0 &&
                option->get_type_size_max() > 0)
                ++i;
            continue;
        }
        const auto subcommands = at->get_subcommands([](const CLI::App*) { return true; });
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : subcommands)
            if (sub->check_name(word)) next = sub;
        if (next) {
            at = next;
            continue;
        }
        const bool takesWords =
            !at->get_options([](const CLI::Option* o) { return o->get_positional(); }).empty();
        if (!subcommands.empty() && !takesWords) {
            std::vector<std::string> names;
            for (const CLI::App* sub : subcommands)
                if (!sub->get_group().empty()) names.push_back(sub->get_name());
            whereApp = at;
            where = pathOf(at);
            if (word == "help")
                return "unknown command 'help'; for help: " + where + " --help, or " + where +
                       " COMMAND --help";
            return "unknown command '" + word + "'" + didYouMean(word, names);
        }
    }
    where = pathOf(at);
    return "";
}

// The parser's own messages in the words of the tool's other messages.
std::string reworded(const std::string& message) {
    const std::string one = "The following argument was not expected: ";
    const std::string more = "The following arguments were not expected: ";
    if (message.rfind(one, 0) == 0)
        return "unexpected argument '" + message.substr(one.size()) +
               "': the command takes no more";
    if (message.rfind(more, 0) == 0) {
        // The words were parsed from the last: put them back in the order they were typed.
        std::istringstream words(message.substr(more.size()));
        std::vector<std::string> typed{std::istream_iterator<std::string>(words), {}};
        std::string text;
        for (auto word = typed.rbegin(); word != typed.rend(); ++word)
            text += (text.empty() ? "" : " ") + *word;
        return "unexpected arguments '" + text + "': the command takes no more";
    }
    // "--samples: 1 required UINT missing"
    const std::string required = " required ", missing = " missing";
    const std::size_t colon = message.find(": "), at = message.find(required);
    if (colon != std::string::npos && at != std::string::npos && at > colon &&
        message.size() > missing.size() &&
        message.compare(message.size() - missing.size(), missing.size(), missing) == 0)
        return message.substr(0, colon) + " needs a value (" +
               message.substr(at + required.size(),
                              message.size() - missing.size() - at - required.size()) +
               ")";
    // "--output: At Most 1 required but received 2"
    const std::string most = ": At Most 1 required but received ";
    if (const std::size_t at = message.find(most); at != std::string::npos)
        return message.substr(0, at) + " is given " + message.substr(at + most.size()) +
               " times: it takes one value";
    // "Could not convert: --period = 99999999999"
    const std::string convert = "Could not convert: ";
    if (const std::size_t equals = message.find(" = ");
        message.rfind(convert, 0) == 0 && equals != std::string::npos)
        return message.substr(convert.size(), equals - convert.size()) + ": '" +
               message.substr(equals + 3) + "' is no value it takes";
    return message;
}

// An option before the command that took the command as its value, or that has none: what to
// say instead of asking for a command. Empty when there is none such.
std::string valueTakenFromCommand(const CLI::App& root, const std::vector<std::string>& words) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (!optionLike(word) || word.find('=') != std::string::npos) continue;
        const CLI::Option* option = findOption(&root, word);
        if (!option || option->get_items_expected_max() == 0 || option->get_type_size_max() == 0)
            continue;
        if (i + 1 == words.size()) return word + " needs a value";
        for (const CLI::App* sub : root.get_subcommands([](const CLI::App*) { return true; }))
            if (sub->check_name(words[i + 1]))
                return word + " took '" + words[i + 1] + "' as its value: give " + word +
                       " a value, then the command";
        ++i;
    }
    return "";
}

// The help of `at` without what every command's help repeats: the footer, and the two help
// options.
std::string commandHelp(const CLI::App& at, const std::string& footer) {
    std::string help = at.help(at.get_parent() ? pathOf(at.get_parent()) : "");
    if (const std::size_t end = help.rfind(footer); !footer.empty() && end != std::string::npos)
        help.erase(end);
    std::istringstream text(help);
    std::vector<std::string> lines;
    for (std::string line; std::getline(text, line);)
        if (line.rfind("  -h,--help ", 0) != 0 && line.rfind("  --help-all ", 0) != 0)
            lines.push_back(line);
    // The description, the usage, then the arguments without their headings (the leading
    // dash tells an option).
    std::string kept;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == "Options:" || lines[i] == "Positionals:" || lines[i] == "Subcommands:")
            continue;
        if (lines[i].empty() && (kept.empty() || kept.back() == '\n') &&
            (kept.size() < 2 || kept.compare(kept.size() - 2, 2, "\n\n") == 0))
            continue;
        if (lines[i].rfind("Usage: ", 0) == 0) {
            kept += "\n" + lines[i] + "\n";
            continue;
        }
        if (lines[i].rfind("  ", 0) == 0) {
            kept += lines[i].substr(2) + "\n";
            continue;
        }
        kept += lines[i] + "\n";
    }
    while (kept.size() > 1 && kept.compare(kept.size() - 2, 2, "\n\n") == 0) kept.pop_back();
    return kept;
}

void addCommandHelp(const CLI::App& at, const std::string& footer, std::string& text) {
    for (const CLI::App* sub :
         at.get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); })) {
        // A heading per command, its help indented under it (a subsection of the man page).
        text += "\n" + pathOf(sub) + ":\n";
        std::istringstream lines(commandHelp(*sub, footer));
        for (std::string line; std::getline(lines, line);)
            text += line.empty() ? "\n" : "  " + line + "\n";
        addCommandHelp(*sub, footer, text);
    }
}

// --help-all: the tool's help, then that of every command at every level (the man page is
// made of it).
std::string fullHelp(const CLI::App& root) {
    std::string text = root.help() + "\n*Commands*\n";
    addCommandHelp(root, root.get_footer(), text);
    return text;
}

struct Failure {
    std::string where;  // "hrx read"
    const CLI::App* app;
    std::string message;
};

// With --json, a failure before anything ran as the report: the object of the command (in an
// array for a chain).
void jsonFailure(const std::string& where, const Json& error, bool chain) {
    Json report = Json::object();
    if (where != "hrx") report["command"] = where.substr(4);
    report["error"] = error;
    try {
        Sink out;
        out.write((chain ? Json::array({report}) : report)
                      .dump(2, ' ', false, Json::error_handler_t::replace) +
                  "\n");
        out.flush();
    } catch (const WriteError& e) {
        std::cerr << "hrx: " << e.what() << '\n';
    }
}

// Bad arguments: the message, the usage line of the command and where its help is; with
// --json the same as a JSON object (in an array for a chain) on standard output.
int usage(const Failure& f, bool json, bool chain) {
    std::string usageLine;
    if (f.app) {
        // The "Usage:" line of the command's help.
        const std::string help =
            f.app->help(f.app->get_parent() ? pathOf(f.app->get_parent()) : "");
        const std::size_t at = help.find("Usage: ");
        if (at != std::string::npos) usageLine = help.substr(at, help.find('\n', at) - at);
    }
    std::cerr << f.where << ": " << f.message << '\n';
    if (!usageLine.empty()) std::cerr << usageLine << '\n';
    std::cerr << "Run '" << f.where << " --help' for more.\n";
    if (json) jsonFailure(f.where, {{"message", f.message}, {"usage", usageLine}}, chain);
    return kExitUsage;
}

// Help and version text, written so that a failed write is seen.
int printText(const std::string& text) {
    try {
        Sink out;
        out.write(text);
        out.flush();
        return 0;
    } catch (const WriteError& e) {
        std::cerr << "hrx: " << e.what() << '\n';
        return kExitFailed;
    }
}

int run(int argc, char** argv) {
#if defined(_WIN32)
    // The same bytes as on every other system: no line ends rewritten on the way out.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#else
    // A closed pipe is a write error like any other, reported with its reason.
    signal(SIGPIPE, SIG_IGN);
#endif

    if (argc > 1 && std::string(argv[1]) == "__complete")
        return runCompletion(*makeSegment()->app, std::vector<std::string>(argv + 2, argv + argc));

    // The command line, cut at each 'then'.
    std::vector<std::vector<std::string>> pieces(1);
    bool json = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == kThen)
            pieces.emplace_back();
        else
            pieces.back().push_back(word);
        json = json || word == "--json";
    }
    const bool chain = pieces.size() > 1;

    // Every command is parsed before the first runs, so that bad arguments change nothing.
    // What is kept of each command until it runs is its words: a command table (some 240 KB)
    // for each command would make a chain's memory grow with its length.
    std::vector<std::vector<std::string>> steps;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        auto segment = makeSegment();
        const std::vector<std::string> piece = splitBoardNames(*segment->app, pieces[p]);
        if (piece.empty() && chain)
            return usage(
                {"hrx", segment->app.get(),
                 p == 0 ? "a command is needed before 'then'" : "a command is needed after 'then'"},
                json, chain);
        std::vector<std::string> reversed(piece.rbegin(), piece.rend());
        try {
            segment->app->parse(reversed);
        } catch (const CLI::CallForHelp&) {
            const CLI::App* at = deepest(*segment->app).first;
            return printText(at->help(at->get_parent() ? pathOf(at->get_parent()) : ""));
        } catch (const CLI::CallForAllHelp&) {
            return printText(fullHelp(*segment->app));
        } catch (const CLI::CallForVersion& e) {
            return printText(std::string(e.what()) + "\n");
        } catch (const CLI::ParseError& e) {
            auto fresh = makeSegment();
            std::string where;
            const CLI::App* whereApp = nullptr;
            const std::string typo = misspelling(*fresh->app, piece, where, whereApp);
            if (!typo.empty()) return usage({where, whereApp, typo}, json, chain);
            const auto [at, path] = deepest(*segment->app);
            if (at->get_require_subcommand_min() > 0 && at->get_subcommands().empty()) {
                if (at == segment->app.get())
                    if (const std::string taken = valueTakenFromCommand(*fresh->app, piece);
                        !taken.empty())
                        return usage({path, at, taken}, json, chain);
                std::vector<std::string> names;
                for (const CLI::App* sub : at->get_subcommands(
                         [](const CLI::App* sub) { return !sub->get_group().empty(); }))
                    names.push_back(sub->get_name());
                return usage({path, at, "a command is needed: " + oneOf(names)}, json, chain);
            }
            // A word where the command takes no more, near 'then': the chain's word mistyped.
            const std::string message = e.what();
            for (const std::string& word : piece)
                if (message.find("not expected") != std::string::npos &&
                    message.find(word) != std::string::npos && word != kThen &&
                    !nearest(word, {kThen}).empty())
                    return usage({path, at,
                                  "unexpected argument '" + word + "'" + didYouMean(word, {kThen})},
                                 json, chain);
            return usage({path, at, reworded(e.what())}, json, chain);
        }
        try {
            checkSimulatorOptions(segment->simulator);
            segment->commands.check(*segment->app, json);
        } catch (const UsageError& e) {
            const auto [at, path] = deepest(*segment->app);
            return usage({path, at, e.what()}, json, chain);
        } catch (const WriteError& e) {
            // An output file that cannot be written: nothing has run.
            std::cerr << "hrx: " << e.what() << '\n';
            if (json) jsonFailure(deepest(*segment->app).second, {{"message", e.what()}}, chain);
            return kExitFailed;
        }
        const auto [action, name] = segment->commands.chosen(*segment->app);
        const auto [at, path] = deepest(*segment->app);
        if (!action) return usage({path, at, "a command is needed"}, json, chain);
        // Before anything runs: a run's options never change the boards another program
        // shares.
        if (name.rfind("sim ", 0) != 0)
            if (const std::string why = sharedOptionsRefusal(segment->simulator); !why.empty())
                return usage({path, at, why}, json, chain);
        steps.push_back(piece);
    }

    Output out(json, chain, std::cerr);
    int status = 0;
    try {
        for (const std::vector<std::string>& words : steps) {
            // Parsed once more (it parsed before), its table kept while it runs.
            auto segment = makeSegment();
            std::vector<std::string> reversed(words.rbegin(), words.rend());
            segment->app->parse(reversed);
            const auto [action, name] = segment->commands.chosen(*segment->app);
            const auto [at, path] = deepest(*segment->app);
            out.begin(name);
            try {
                // The service's commands hand the simulator options to the service they start.
                if (name.rfind("sim ", 0) != 0) applySimulatorOptions(segment->simulator);
                (*action)(out);
            } catch (const UsageError& e) {
                return usage({path, at, e.what()}, json, chain);
            } catch (const ExitWith& e) {
                out.failure(e.what());
                status = e.status;
            } catch (const CallFailure& failure) {
                out.failure(failure);
                status = kExitFailed;
            } catch (const WriteError& e) {
                if (interrupted()) {
                    // The pipe's reader went with the same Ctrl-C.
                    out.err() << "hrx: " << interruptionWord() << " (" << e.what() << ")\n";
                    status = interruptionStatus();
                } else {
                    out.failure(e.what());
                    status = kExitFailed;
                }
            } catch (const Interrupted&) {
                status = interruptionStatus();
            } catch (const std::exception& e) {
                out.failure(e.what());
                status = kExitFailed;
            }
            const std::vector<std::string> trace = takeTrace();
            if (!trace.empty()) {
                out.line("  driver: the requests to " + whoseBoards());
                for (const std::string& line : trace) out.line("  driver: " + line);
                out.data()["trace"] = trace;
            }
            out.end();
            if (status != 0) break;
        }
        endOfRun();
        out.finish();
    } catch (const WriteError& e) {
        // Once a command said what a signal stopped, a report cut short by the same signal (a
        // pipe's reader gone with it) changes nothing.
        if (status != 0 && interrupted()) return status;
        std::cerr << "hrx: " << e.what() << '\n';
        status = kExitFailed;
    }
    return status;
}

}  // namespace
}  // namespace hrx::tool

int main(int argc, char** argv) {
    const int status = hrx::tool::run(argc, argv);
    // After a signal a block acquisition may still be under way on another thread, inside the
    // library: the process ends without unwinding what that thread uses. Everything the tool
    // wrote has been flushed and closed by now.
    if (hrx::tool::workLeftRunning()) {
        std::cerr.flush();
        std::_Exit(status);
    }
    return status;
}
