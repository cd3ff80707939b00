// hrx __complete WORDS...: the words that may follow WORDS on a command line, one a line, for
// the bash completion (tools/hrx/hrx.bash). It walks the same command table as the parse, so a
// command added to the table completes without more work; board numbers come from the boards
// installed (with --boards among the words, from that set). Not in the help.
#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>

#include "cli.h"
#include "commands.h"
#include "library.h"
#include "output.h"
#include "simulator.h"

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

std::optional<int64_t> lookUp(const NameTable& names, const std::string& word) {
    for (const auto& [name, value] : names)
        if (CLI::detail::to_lower(name) == CLI::detail::to_lower(word)) return value;
    int64_t value = 0;
    if (CLI::detail::lexical_cast(word, value)) return value;
    return std::nullopt;
}

std::vector<std::string> namesOf(const NameTable& names) {
    std::vector<std::string> words;
    for (const auto& entry : names) words.push_back(entry.first);
    return words;
}

// Candidates for the positional `name` of a command, from the words already given to it.
std::vector<std::string> positionalWords(const std::string& name,
                                         const std::vector<std::string>& given,
                                         const std::optional<std::string>& boardSet) {
    if (name == "kind") return namesOf(kBoardKindNames);
    if (name == "board" && !given.empty())
        if (auto kind = lookUp(kBoardKindNames, given.back()))
            return boardNumbers(static_cast<uint32_t>(*kind), boardSet);
    if (name == "device") return namesOf(kDeviceKindNames);
    if (name == "port" && given.size() >= 3) {
        const auto device = lookUp(kDeviceKindNames, given[2]);
        if (device == HRX_DEVICE_COUNTER) return {"0", "1", "2"};
        if (device == HRX_DEVICE_AOUT) return {"0", "1", "2", "3"};
        if (device == HRX_DEVICE_RELAY) return {"A", "C"};
        if (device == HRX_DEVICE_AIN || device == HRX_DEVICE_WATCHDOG) return {"0"};
        return {"A", "B", "C"};
    }
    if (name == "value" && given.size() == 5) return {"on", "off"};
    if (name == "operation") return {"disable", "enable", "refresh", "clear", "timeout"};
    return {};
}

void complete(Sink& out, const CLI::App& root, const std::vector<std::string>& words,
              const std::optional<std::string>& boardSet) {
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
            if (option && word.find('=') == std::string::npos &&
                option->get_items_expected_max() > 0 && option->get_type_size_max() > 0)
                pendingValue = option;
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
        if (pendingValue->check_lname("boards")) candidates = {"default", "none"};
    } else {
        const auto subcommands =
            at->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); });
        for (const CLI::App* sub : subcommands) candidates.push_back(sub->get_name());
        const auto slots =
            at->get_options([](const CLI::Option* o) { return o->get_positional(); });
        if (positionals.size() < slots.size())
            for (const std::string& w :
                 positionalWords(slots[positionals.size()]->get_name(), positionals, boardSet))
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
