// The subcommands, one function per family adding its own to the command line.
#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "cli.h"
#include "common/simulator_options.h"

namespace hrx::tool {

// list, find, info, err
void addBoardCommands(CLI::App& app, Commands& commands);
// read, write, bit, watch, config
void addDigitalCommands(CLI::App& app, Commands& commands);
// ain, cal, acquire
void addAnalogCommands(CLI::App& app, Commands& commands);
// counter, pacer
void addCounterCommands(CLI::App& app, Commands& commands);
// wdt
void addWatchdogCommands(CLI::App& app, Commands& commands);
// sleep
void addTimeCommands(CLI::App& app, Commands& commands);
// demo
void addDemoCommand(CLI::App& app, Commands& commands);
// hrx __complete WORDS...: the words that may come next, for the bash completion (not in the
// help, and not parsed as a command: the words are any part of a command line).
int runCompletion(const CLI::App& root, const std::vector<std::string>& words);
// sim start, run, stop, status: the simulated boards as a service, started with `options`
void addSimCommands(CLI::App& app, Commands& commands, const SimulatorOptions& options);

}  // namespace hrx::tool
