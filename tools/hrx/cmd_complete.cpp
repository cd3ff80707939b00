// hrx __complete WORDS...: the words that may follow WORDS on a command line, one a line, for
// the bash completion (tools/hrx/hrx.bash). It walks the same command table as the parse, so a
// command added to the table completes without more work: the names each argument takes, the
// board kinds a command takes, the devices of the board kind and the ports of the device kind
// (from the board kinds' table), file names where a file goes; board numbers come from the
// boards installed (with --boards among the words, from that set). Not in the help.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>

#include "cli.h"
#include "commands.h"
#include "common/simulator_options.h"
#include "library.h"
#include "output.h"

namespace hrx::tool {

namespace {

// The board numbers of `kind` in a board-set text ("PIO0,ADC0:serial=1,PIO3"; "default",
// "none" or "" as --boards takes them).
std::set<uint32_t> numbersInBoardSet(const std::string& text, uint32_t kind) {
    std::set<uint32_t> numbers;
    const std::string set = text == "default" ? "PIO0,DIO0,ADC0,WDT0,RLY0" : text;
    for (std::size_t start = 0; start < set.size();) {
        std::size_t end = set.find(',', start);
        if (end == std::string::npos) end = set.size();
        const std::string board = set.substr(start, std::min(set.find(':', start), end) - start);
        start = end + 1;
        if (board.size() != 4 || !std::isdigit(static_cast<unsigned char>(board[3]))) continue;
        for (const auto& [name, value] : kBoardKindNames)
            if (CLI::detail::to_lower(name) == CLI::detail::to_lower(board.substr(0, 3)) &&
                static_cast<uint32_t>(value) == kind)
                numbers.insert(static_cast<uint32_t>(board[3] - '0'));
    }
    return numbers;
}

// The numbers of the installed boards of `kind`: from the simulated boards' own list, which
// opens nothing, or by enumeration (a real driver), or, without a board 0 to enumerate
// through, by identifying each. With --boards on the line, from that set: completion changes
// nothing, so it never applies the set.
std::vector<std::string> boardNumbers(uint32_t kind, const std::optional<std::string>& boardSet) {
    std::set<uint32_t> numbers;
    if (boardSet) {
        numbers = numbersInBoardSet(*boardSet, kind);
    } else if (const std::optional<std::string> installed = installedBoardSet()) {
        numbers = numbersInBoardSet(*installed, kind);
    } else {
        for (uint32_t index = 0; index <= 0xFFFF; ++index) {
            uint32_t serial = 0, info = 0;
            uint16_t kindAndNumber = 0;
            if (HRXEnumerateBoards(static_cast<uint16_t>(index), &serial, &kindAndNumber, &info) !=
                HRX_OK)
                break;
            if (static_cast<uint32_t>(kindAndNumber >> 8) == kind)
                numbers.insert(kindAndNumber & 0xFF);
        }
        if (numbers.empty())
            for (uint8_t number = 0; number <= 9; ++number) {
                HRXBOARDID record{};
                if (HRXGetBoardId(&record, kind, number) != HRX_OK) continue;
                HRXReleaseBoardId(&record);
                numbers.insert(number);
            }
    }
    std::vector<std::string> words;
    for (uint32_t n : numbers) words.push_back(std::to_string(n));
    return words;
}

// Names are compared without regard to case and come before numbers. Text that is neither gives
// nullopt, so callers must test the result.
std::optional<int64_t> lookUp(const NameTable& names, const std::string& word) {
    for (const auto& [name, value] : names)
        if (CLI::detail::to_lower(name) == CLI::detail::to_lower(word)) return value;
    int64_t value = 0;
    if (CLI::detail::lexical_cast(word, value)) return value;
    return std::nullopt;
}

// The board kinds a command takes, by what they must have: the commands of analog inputs take
// ADC boards only, and so on. A command not here takes every kind.
struct KindsOfCommand {
    const char* command;  // and its subcommands
    bool (*takes)(const BoardKindInfo&);
};
const KindsOfCommand kKindsOfCommands[] = {
    {"ain", [](const BoardKindInfo& b) { return b.analog; }},
    {"cal", [](const BoardKindInfo& b) { return b.analog; }},
    {"acquire", [](const BoardKindInfo& b) { return b.analog; }},
    {"counter", [](const BoardKindInfo& b) { return b.counters; }},
    {"pacer", [](const BoardKindInfo& b) { return b.counters; }},
    {"wdt", [](const BoardKindInfo& b) { return b.watchdog; }},
    {"config 8255", [](const BoardKindInfo& b) { return b.units8255 > 0; }},
    {"config iso", [](const BoardKindInfo& b) { return b.isolated; }},
    {"config dio", [](const BoardKindInfo& b) { return b.isolated; }},
    {"config aout", [](const BoardKindInfo& b) { return b.analog; }},
    {"config relay", [](const BoardKindInfo& b) { return b.relays; }},
};

// "config 8255" for hrx config 8255.
std::string commandOf(const CLI::App* at) {
    std::string path;
    for (; at && at->get_parent(); at = at->get_parent())
        path = at->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

std::vector<std::string> kindsFor(const CLI::App* at) {
    const std::string command = commandOf(at);
    std::vector<std::string> words;
    for (const BoardKindInfo& info : boardKinds()) {
        bool takes = true;
        for (const KindsOfCommand& k : kKindsOfCommands)
            if (command == k.command || command.rfind(std::string(k.command) + " ", 0) == 0)
                takes = k.takes(info);
        if (takes) words.push_back(info.name);
    }
    return words;
}

// The device kinds a board of the kind has; every kind for a kind the tool does not know.
std::vector<std::string> deviceKinds(uint32_t boardKind) {
    std::vector<std::string> words;
    for (const auto& [name, kind] : kDeviceKindNames)
        if (deviceUnits(boardKind, static_cast<uint32_t>(kind)) != 0) words.push_back(name);
    return words;
}

// The ports of a device kind by the names the command line takes.
std::vector<std::string> ports(uint32_t deviceKind) {
    std::vector<std::string> words;
    for (uint16_t code = 0; code < 8; ++code)
        if (takesPort(deviceKind, code)) {
            words.push_back(portName(deviceKind, code).empty() ? std::to_string(code)
                                                               : portName(deviceKind, code));
            if (portsText(deviceKind) == "any") break;
        }
    return words;
}

// Candidates for the positional `slot` of the command `at`, from the words already given to
// it.
std::vector<std::string> positionalWords(const CLI::App* at, const CLI::Option& slot,
                                         const std::vector<std::string>& given,
                                         const std::optional<std::string>& boardSet) {
    const std::string& name = slot.get_name();
    // A kind not given, or not known: no board kind's.
    const uint32_t boardKind =
        static_cast<uint32_t>(given.empty() ? 0 : lookUp(kBoardKindNames, given[0]).value_or(0));
    if (name == "kind") return kindsFor(at);
    if (name == "board" && boardKind) return boardNumbers(boardKind, boardSet);
    if (name == "device") return deviceKinds(boardKind);
    if (name == "port" && given.size() >= 3)
        if (const auto device = lookUp(kDeviceKindNames, given[2]))
            return ports(static_cast<uint32_t>(*device));
    return namesTaken(slot);
}

// The values of an option: the names it takes, or for a file, the marker that has the
// completion offer file names, with - and none.
std::vector<std::string> valueWords(const CLI::Option& option) {
    if (option.check_lname("boards")) return {"default", "none"};
    if (option.get_type_name() == kFileType) return {kFilesMarker, "-", "none"};
    return namesTaken(option);
}

void complete(Sink& out, const CLI::App& root, const std::vector<std::string>& typed,
              const std::optional<std::string>& boardSet) {
    const std::vector<std::string> words = splitBoardNames(root, typed);
    const CLI::App* at = &root;
    std::vector<std::string> positionals;
    const CLI::Option* pendingValue = nullptr;
    for (const std::string& word : words) {
        if (pendingValue) {
            pendingValue = nullptr;
            continue;
        }
        if (optionLike(word)) {
            const CLI::Option* option = findOption(at, word.substr(0, word.find('=')));
            if (option && takesValue(*option, word)) pendingValue = option;
            continue;
        }
        const CLI::App* next = nullptr;
        for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; }))
            if (sub->check_name(word) && !sub->get_group().empty()) next = sub;
        if (next) {
            at = next;
            positionals.clear();
        } else {
            positionals.push_back(word);
        }
    }
    std::vector<std::string> candidates;
    if (pendingValue) {
        candidates = valueWords(*pendingValue);
    } else {
        const auto subcommands =
            at->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); });
        for (const CLI::App* sub : subcommands) candidates.push_back(sub->get_name());
        const auto slots =
            at->get_options([](const CLI::Option* o) { return o->get_positional(); });
        if (positionals.size() < slots.size())
            for (const std::string& w :
                 positionalWords(at, *slots[positionals.size()], positionals, boardSet))
                candidates.push_back(w);
        for (const CLI::App* a = at; a; a = a->get_parent())
            for (const CLI::Option* option : a->get_options())
                for (const std::string& name : option->get_lnames())
                    candidates.push_back("--" + name);
        std::size_t required = 0;
        for (const CLI::Option* slot : slots) required += slot->get_required() ? 1 : 0;
        if (subcommands.empty() && at != &root && positionals.size() >= required)
            candidates.push_back("then");
    }
    std::set<std::string> seen;
    for (const std::string& c : candidates) {
        if (!seen.insert(c).second) continue;
        out.write(c);
        out.write("\n");
    }
}

}  // namespace

int runCompletion(const CLI::App& root, const std::vector<std::string>& words) {
    // Whatever is on the line, nothing is applied: a Tab changes nothing anywhere.
    std::optional<std::string> boardSet;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (words[i] == "--boards" && i + 1 < words.size()) boardSet = words[i + 1];
        if (words[i].rfind("--boards=", 0) == 0) boardSet = words[i].substr(9);
    }
    try {
        Sink out;
        complete(out, root, words, boardSet);
        out.flush();
        return 0;
    } catch (const std::exception&) {
        return 1;
    }
}

}  // namespace hrx::tool
