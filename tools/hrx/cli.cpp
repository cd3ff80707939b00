// The subcommand table and the shared argument types.
#include "cli.h"
#include "contract/device_names.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>
#include <sstream>

namespace hrx::tool {

// Builds the tree of subcommands and, once a command line is parsed, walks down it to find the
// action to run and the checks to make. Actions and checks sit in maps keyed by the command's
// CLI::App pointer, so a command without one simply has no entry. Arguments go through two
// validators: a transform that rewrites names as digits, then a check of the range. What depends
// on several arguments at once, a port or unit against its device kind, waits for checkDevice
// after parsing. The word helpers supply spelling suggestions and split a joined board name such
// as "PIO0" into the kind and number that the positionals expect.
CLI::App* Commands::add(CLI::App& parent, const std::string& name, const std::string& description,
                        Action action, Check check) {
    CLI::App* command = parent.add_subcommand(name, description);
    if (action) actions_[command] = std::move(action);
    if (check) checks_[command] = std::move(check);
    return command;
}

CLI::App* Commands::group(CLI::App& parent, const std::string& name,
                          const std::string& description) {
    CLI::App* group = parent.add_subcommand(name, description);
    // A group has no action of its own, so naming it without one of its subcommands is a parse
    // error.
    group->require_subcommand(1);
    return group;
}

// Follows the parsed subcommands downwards and keeps the deepest one that has an action, with its
// full path as the name, without the root's. With no such command the pointer is null. The pointer
// aims into actions_, so it must not outlive this object.
std::pair<const Action*, std::string> Commands::chosen(const CLI::App& app) const {
    std::pair<const Action*, std::string> found{nullptr, ""};
    const CLI::App* at = &app;
    std::string name;
    for (;;) {
        const auto subcommands = at->get_subcommands();
        if (subcommands.empty()) break;
        at = subcommands.front();
        name += (name.empty() ? "" : " ") + at->get_name();
        const auto action = actions_.find(at);
        if (action != actions_.end()) found = {&action->second, name};
    }
    return found;
}

// Runs the check of each command on the path, outermost first, where chosen() keeps only the
// deepest action. A check given to an outer command therefore covers its subcommands too. The
// root's own entry is not looked up.
void Commands::check(const CLI::App& app, bool json) const {
    for (const CLI::App* at = &app;;) {
        const auto subcommands = at->get_subcommands();
        if (subcommands.empty()) return;
        at = subcommands.front();
        const auto found = checks_.find(at);
        if (found != checks_.end()) found->second(json);
    }
}

namespace {

std::string lower(std::string text) {
    // The cast to unsigned char matters: tolower is undefined for a negative char other than EOF.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

namespace {
// Marks a validator whose name holds a list of names; NameOrNumber writes it and namesTaken looks
// for it.
const char* const kNamesTaken = "names:";
}  // namespace

// The validator rewrites the text in place, so a check that follows sees digits: with kPortNames,
// "b" becomes "1". Names are tried before numbers because a name can itself be digits: the device
// kind "8255" becomes 0. An empty result means accepted, any other string is the error. The table
// and `what` are captured by copy, as the validator outlives this call.
CLI::Validator NameOrNumber(const NameTable& names, const std::string& what) {
    CLI::Validator validator(
        [names, what](std::string& text) -> std::string {
            const std::string wanted = lower(text);
            for (const auto& [name, value] : names)
                if (lower(name) == wanted) {
                    text = std::to_string(value);
                    return "";
                }
            if (normaliseNumber(text)) return "";
            std::string known;
            std::vector<std::string> candidates;
            for (const auto& entry : names) {
                known += (known.empty() ? "" : ", ") + entry.first;
                candidates.push_back(entry.first);
            }
            // A chain's 'then' mistyped lands in a positional too.
            candidates.push_back("then");
            return "'" + text + "' is no " + what + " (" + known + " or a number)" +
                   didYouMean(text, candidates);
        },
        "");
    // The name carries the names for the completion; it shows nowhere.
    std::string listed = kNamesTaken;
    // Names are joined with spaces and split at whitespace again in namesTaken, so a name in a
    // table must not contain any.
    for (const auto& entry : names) listed += " " + entry.first;
    validator.name(listed);
    return validator;
}

// Returns the names of the first marked validator, or nothing if the option has none. The
// const_cast is there to call get_validator; only the validator's name is read.
std::vector<std::string> namesTaken(const CLI::Option& option) {
    auto& o = const_cast<CLI::Option&>(option);
    for (int i = 0;; ++i) {
        const CLI::Validator* validator = nullptr;
        try {
            validator = o.get_validator(i);
        } catch (const CLI::OptionNotFound&) {
            // An index past the last validator throws, which is how the search ends.
            return {};
        }
        const std::string& name = validator->get_name();
        if (name.rfind(kNamesTaken, 0) != 0) continue;
        std::istringstream words(name.substr(std::strlen(kNamesTaken)));
        return {std::istream_iterator<std::string>(words), {}};
    }
}

// Tests the text without changing it, so it has to run after the transform that turns names into
// digits. Both ends of the span are accepted. The span is captured by copy because callers pass
// temporaries.
CLI::Validator InSpan(const Span& span, const std::string& also) {
    return CLI::Validator(
        [span, also](std::string& text) -> std::string {
            int64_t value = 0;
            if (!CLI::detail::lexical_cast(text, value)) return "'" + text + "' is no number";
            if (span.contains(value)) return "";
            return "'" + text + "' is out of range: " + span.text() +
                   (also.empty() ? "" : ", " + also);
        },
        "");
}

namespace {

// Optimal string alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours, each costing 1.
std::size_t editDistance(const std::string& a, const std::string& b) {
    const std::size_t n = a.size(), m = b.size();
    // d[i][j] is the cost of turning the first i letters of a into the first j of b; row 0 and
    // column 0 are pure insertions and deletions.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // Two neighbours swapped cost 1 instead of two substitutions: for "wtd" and "wdt",
            // d[3][3] is d[1][1] + 1 = 1. The tests on i and j keep the indexes from going below
            // 0.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

}  // namespace

// Compares without regard to case but returns the candidate as it is spelt in the list, or an
// empty string if none is near enough.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string w = lower(word);
    std::string best;
    std::size_t bestDistance = 0;
    for (const std::string& candidate : candidates) {
        const std::string c = lower(candidate);
        // "acq" is 4 edits from "acquire", which the limit of 2 below would reject; the prefix
        // rule lowers that to 1.
        std::size_t distance = editDistance(w, c);
        // A word that starts a longer candidate ("acq" for "acquire") is near it too.
        if (w.size() >= 3 && c.compare(0, w.size(), w) == 0)
            distance = std::min<std::size_t>(distance, 1);
        // Strictly less, so the earlier candidate wins a tie.
        if (best.empty() || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    // Near enough: at most 2 edits, and fewer than half the letters of the longer word ("onn"
    // is "on", "x" is nothing). A short option differs from another by its one letter, which
    // says nothing of a typing error, nor does a letter for another: "-N" is "-n", "-x" and
    // port "D" nothing.
    const std::size_t longer = std::max(w.size(), best.size());
    // Two edits pass only if the longer word has at least 5 letters (2 * 2 < 5). The floor of 3
    // lets a single edit pass between shorter words.
    if (best.empty() || bestDistance > 2 || bestDistance * 2 >= std::max<std::size_t>(longer, 3))
        return "";
    // A typed word of one or two letters gets a suggestion only if it differs by case alone.
    if (w.size() <= 2 && bestDistance > 0) return "";
    return best;
}

// The result is empty or starts with "; ", so callers can append it to a message without testing
// it.
std::string didYouMean(const std::string& word, const std::vector<std::string>& candidates) {
    const std::string found = nearest(word, candidates);
    return found.empty() ? "" : "; did you mean '" + found + "'?";
}

// "-5" and "-.5" count as values, not options, and so do "-" and "--" alone.
bool optionLike(const std::string& word) {
    if (word.size() > 2 && word.compare(0, 2, "--") == 0) return true;
    return word.size() > 1 && word[0] == '-' && word[1] != '-' &&
           !(word[1] >= '0' && word[1] <= '9') && word[1] != '.';
}

// In "--unit=1" the value is already part of the word, so the next word is not the option's.
bool takesValue(const CLI::Option& option, const std::string& word) {
    return word.find('=') == std::string::npos && option.get_items_expected_max() > 0 &&
           option.get_type_size_max() > 0;
}

// Follows the raw words through the command tree as a parse would, and splits only the word that
// falls in a leading "kind" slot. Other words are copied unchanged and in order.
std::vector<std::string> splitBoardNames(const CLI::App& root,
                                         const std::vector<std::string>& words) {
    std::vector<std::string> out;
    const CLI::App* at = &root;
    bool kindNext = false;  // the next positional word is a board kind
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        out.push_back(word);
        if (word == "--") {
            out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1, words.end());
            break;
        }
        if (optionLike(word)) {
            const CLI::Option* option = findOption(at, word.substr(0, word.find('=')));
            // The option's value is copied unread, so it cannot be mistaken for a subcommand or a
            // board kind.
            if (option && takesValue(*option, word) && i + 1 < words.size())
                out.push_back(words[++i]);
            continue;
        }
        const CLI::App* next = nullptr;
        // The filter that accepts everything yields the defined subcommands; the call without a
        // filter would list only parsed ones.
        for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; }))
            if (sub->check_name(word)) next = sub;
        if (next) {
            at = next;
            const auto slots =
                at->get_options([](const CLI::Option* o) { return o->get_positional(); });
            // Depends on the positional name "kind" that addBoardArgs registers first; renaming or
            // moving it there would stop the splitting.
            kindNext = !slots.empty() && slots.front()->get_name() == "kind";
            continue;
        }
        if (!kindNext) continue;
        // Only the first positional word after the command is tried, whether or not it splits.
        kindNext = false;
        // "PIO0": a kind's three letters and a digit.
        if (word.size() != 4 || !std::isdigit(static_cast<unsigned char>(word[3]))) continue;
        // The word is already in `out`, so its entry is replaced by the table's spelling and the
        // digit added: "pio3" becomes "PIO" and "3". Letters that match no kind stay whole for the
        // validator to reject.
        for (const auto& [name, kind] : kBoardKindNames)
            if (lower(name) == lower(word.substr(0, 3))) {
                out.back() = name;
                out.push_back(word.substr(3));
            }
    }
    return out;
}

// Searches the command, then its parents, so options of an outer command are found and the
// innermost definition wins.
const CLI::Option* findOption(const CLI::App* at, const std::string& name) {
    for (; at; at = at->get_parent())
        if (const CLI::Option* option = at->get_option_no_throw(name)) return option;
    return nullptr;
}

const NameTable kBoardKindNames = [] {
    NameTable names;
    for (const auto& kind : hrx::contract::kBoardKinds) names.emplace_back(kind.code, kind.kind);
    return names;
}();
// Names with the same number must stand side by side, or namesText cannot join them. The first of
// them is the one checkDevice prints.
const NameTable kDeviceKindNames = {{"8255", 0},     {"port", 0}, {"counter", 1}, {"iso", 2},
                                    {"isolated", 2}, {"ain", 3},  {"aout", 4},    {"watchdog", 5},
                                    {"wdt", 5},      {"relay", 6}};
const NameTable kPortNames = {{"A", 0}, {"B", 1}, {"C", 2}};

// Joins aliases with a slash and puts the number after the last one: "8255/port 0, counter 1,
// iso/isolated 2" and so on.
std::string namesText(const NameTable& names) {
    std::string text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        const bool alias = i && names[i].second == names[i - 1].second;
        const bool aliased = i + 1 < names.size() && names[i + 1].second == names[i].second;
        text += alias ? "/" : text.empty() ? "" : ", ";
        text += names[i].first;
        if (!aliased) text += " " + std::to_string(names[i].second);
    }
    return text + ", or a number";
}

// The options are bound to the fields of `board`, which must live until parsing is done. Kind
// before number is the order splitBoardNames produces.
void addBoardArgs(CLI::App* command, BoardArgs& board) {
    command->add_option("kind", board.kind, "Board kind: " + namesText(kBoardKindNames))
        ->required()
        ->type_name("KIND")
        ->transform(NameOrNumber(kBoardKindNames, "board kind"))
        ->check(InTypeRange<uint32_t>());
    command->add_option("board", board.number, "Board number, " + boardNumberSpan().text())
        ->required()
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(boardNumberSpan()));
}

void addDeviceArgs(CLI::App* command, DeviceArgs& device, bool portRequired) {
    addBoardArgs(command, device.board);
    std::string kinds = namesText(kDeviceKindNames);
    // These names become the span's labels in the range error, where the closing ", or a number"
    // would be out of place.
    kinds.resize(kinds.rfind(", or a number"));
    command->add_option("device", device.kind, "Device kind: " + namesText(kDeviceKindNames))
        ->required()
        ->type_name("DEVICE")
        ->transform(NameOrNumber(kDeviceKindNames, "device kind"))
        ->check(InSpan({HRX_DEVICE_8255, HRX_DEVICE_RELAY, "", kinds}));
    // Only the type's range is checked here, since the allowed codes depend on the device kind;
    // checkDevice compares the two.
    command
        ->add_option("port", device.port,
                     "Port code: 8255 port " + portsText(HRX_DEVICE_8255) + "; counter " +
                         portsText(HRX_DEVICE_COUNTER) + "; isolated port " +
                         portsText(HRX_DEVICE_ISOPORT) + "; analog output " +
                         portsText(HRX_DEVICE_AOUT) + "; relay group " +
                         portsText(HRX_DEVICE_RELAY) + " (the relays, and the 16 inputs)" +
                         (portRequired ? "" : " (default 0)"))
        ->required(portRequired)
        ->type_name("PORT")
        ->transform(NameOrNumber(kPortNames, "port"))
        ->check(InTypeRange<uint16_t>());
    command
        ->add_option(
            "-u,--unit", device.unit,
            "Device number: " + unitsText(HRX_DEVICE_8255) + " for their two 8255s (default 0)")
        ->type_name("N")
        ->transform(Number())
        ->check(InSpan(deviceNumberSpan(HRX_DEVICE_8255)));
}

// Call it after parsing, when all the values are in. The kind indexes kDeviceKinds directly, so it
// must already have passed the range check in addDeviceArgs.
void checkDevice(const DeviceArgs& d) {
    if (!takesPort(d.kind, d.port)) {
        // A letter where the kind names its ports by letters and the code lies among them
        // (relay group B), else the number.
        const contract::DeviceKindName& row = contract::kDeviceKinds[d.kind];
        // One past the last port code with a letter, so gaps count: with A and C named, `named` is
        // 3, and code 1 prints as "B" but code 3 as "3".
        std::size_t named = 0;
        for (std::size_t i = 0; i < sizeof row.byPortCode; ++i)
            if (row.byPortCode[i]) named = i + 1;
        const std::string port = row.byPortCode[0] == 'A' && d.port < named
                                     ? std::string(1, static_cast<char>('A' + d.port))
                                     : std::to_string(d.port);
        std::string kind = std::to_string(d.kind);
        // Going backwards leaves the first alias in `kind`: "iso" rather than "isolated" for 2.
        for (auto entry = kDeviceKindNames.rbegin(); entry != kDeviceKindNames.rend(); ++entry)
            if (entry->second == d.kind) kind = entry->first;
        throw UsageError("port " + port + " is out of range for " + kind + ": " +
                         portsText(d.kind));
    }
    checkUnit(d.board.kind, d.kind, d.unit);
}

}  // namespace hrx::tool
