// The tool's command line: the table of subcommands and what each one runs, and the argument
// types that several subcommands share (a board, a device of it, numbers and names).
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

#include "capabilities.h"
#include "common/numbers.h"
#include "common/usage_error.h"

namespace hrx::tool {

class Output;

using Action = std::function<void(Output&)>;
// The checks of a command's arguments that need no board: they run, for every command of a
// chain, before the first command runs, and throw UsageError. `json`: the run reports in JSON.
using Check = std::function<void(bool json)>;

// Subcommands and their actions.
class Commands {
public:
    // Adds subcommand `name` to `parent`; `action` runs when it is chosen, after `check`.
    // Nested subcommands are added to the one returned.
    CLI::App* add(CLI::App& parent, const std::string& name, const std::string& description,
                  Action action = nullptr, Check check = nullptr);
    // Adds a group of subcommands (hrx config, hrx wdt): one of its subcommands is needed.
    CLI::App* group(CLI::App& parent, const std::string& name, const std::string& description);
    // The action of the deepest subcommand chosen on the parsed command line, with its name
    // ("config 8255"); nullptr when none has one.
    std::pair<const Action*, std::string> chosen(const CLI::App& app) const;
    // Runs the checks of the subcommands chosen on the parsed command line. Throws UsageError.
    void check(const CLI::App& app, bool json) const;

private:
    std::map<const CLI::App*, Action> actions_;
    std::map<const CLI::App*, Check> checks_;
};

// Names a number may be given by, matched without regard to case.
using NameTable = std::vector<std::pair<std::string, int64_t>>;

// A transformer that accepts a name of `names` or a number (decimal, 0x hex, 0b binary) and
// hands the option's type the number in decimal, which then checks its range. `what` names
// the argument in its error message ("board kind"). The completion offers the names.
CLI::Validator NameOrNumber(const NameTable& names, const std::string& what);
// The type name of the options whose value is a file ("-" and "none" besides).
constexpr const char* kFileType = "FILE";
// What `hrx __complete` says where a file name goes: bash offers the files there.
constexpr const char* kFilesMarker = "__files__";
// The names an option's NameOrNumber takes; empty for other options.
std::vector<std::string> namesTaken(const CLI::Option& option);

// "in 0, out 1, keep 3, or a number" for an option's description.
std::string namesText(const NameTable& names);

// A check that the number (after Number or NameOrNumber) lies in `span`: "'12' is out of
// range: 0 to 9".
CLI::Validator InSpan(const Span& span, const std::string& also = "");
// InSpan over every value of the argument's type, for arguments whose values the library
// judges: a number beyond them is out of range too, not "no value".
template <typename T>
CLI::Validator InTypeRange() {
    return InSpan({std::numeric_limits<T>::min(), std::numeric_limits<T>::max()});
}

// The candidate nearest to `word` by edit distance (a letter added, dropped, changed, or two
// swapped), matched without regard to case, when it is near enough to be a typing error (at
// most 2 edits, and fewer than half the letters of the longer word); "" otherwise.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates);
// "; did you mean 'list'?" or "".
std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates);

// The word is an option (--name, -n), not a negative number (-2.5V).
bool optionLike(const std::string& word);
// Whether `option` takes the next word as its value (it is given without "=VALUE").
bool takesValue(const CLI::Option& option, const std::string& word);
// The words of one command with each board named as `hrx list` prints it ("PIO0", "adc1") in
// the place of a board kind split into kind and number, as the commands take them.
std::vector<std::string> splitBoardNames(const CLI::App& root,
                                         const std::vector<std::string>& words);
// The option `name` ("--samples", "-n") of `at` or of a command it belongs to; nullptr if none.
const CLI::Option* findOption(const CLI::App* at, const std::string& name);

extern const NameTable kBoardKindNames;   // PIO 17 ... RLY 21
extern const NameTable kDeviceKindNames;  // 8255/port 0 ... relay 6
extern const NameTable kPortNames;        // A 0, B 1, C 2

// A board: its kind and number, the first two positionals of most subcommands.
struct BoardArgs {
    uint32_t kind = 0;
    uint8_t number = 0;
};
void addBoardArgs(CLI::App* command, BoardArgs& board);

// A device of a board for HRXOpen: kind, port code and device number.
struct DeviceArgs {
    BoardArgs board;
    uint32_t kind = 0;
    uint16_t port = 0;
    uint16_t unit = 0;
};
// Adds KIND BOARD DEVICE PORT (PORT optional unless `portRequired`) and --unit.
void addDeviceArgs(CLI::App* command, DeviceArgs& device, bool portRequired);
// Throws UsageError, naming the range, for a port code the device kind lacks or a unit the
// board kind lacks.
void checkDevice(const DeviceArgs& device);

}  // namespace hrx::tool
