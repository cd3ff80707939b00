// The subcommand table and the shared argument types.
#include "cli.h"

#include <cctype>

namespace hrx::tool {

CLI::App* Commands::add(CLI::App& parent, const std::string& name, const std::string& description,
                        Action action) {
    CLI::App* command = parent.add_subcommand(name, description);
    if (action) actions_[command] = std::move(action);
    return command;
}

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

namespace {

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Rewrites decimal, 0x hex and 0b binary text as decimal; false when it is no number. A
// leading 0 does not make octal of it.
bool normaliseNumber(std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    std::string body = lower(text.substr(at));
    int base = 10;
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'b')) {
        base = body[1] == 'x' ? 16 : 2;
        body = body.substr(2);
    }
    if (body.empty() || body.size() > 64) return false;
    unsigned long long value = 0;
    for (char c : body) {
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                                                                : 99;
        if (digit >= base) return false;
        if (value > (~0ull - static_cast<unsigned>(digit)) / static_cast<unsigned>(base))
            return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    text = (negative ? "-" : "") + std::to_string(value);
    return true;
}

}  // namespace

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
            for (const auto& entry : names) known += (known.empty() ? "" : ", ") + entry.first;
            return "'" + text + "' is no " + what + " (" + known + " or a number)";
        },
        "");
    return validator;
}

CLI::Validator Number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (normaliseNumber(text)) return "";
            return "'" + text + "' is no number";
        },
        "");
}

const NameTable kBoardKindNames = {{"PIO", 17}, {"DIO", 18}, {"ADC", 19}, {"WDT", 20}, {"RLY", 21}};
const NameTable kDeviceKindNames = {{"8255", 0},     {"port", 0}, {"counter", 1}, {"iso", 2},
                                    {"isolated", 2}, {"ain", 3},  {"aout", 4},    {"watchdog", 5},
                                    {"wdt", 5},      {"relay", 6}};
const NameTable kPortNames = {{"A", 0}, {"B", 1}, {"C", 2}};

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

void addBoardArgs(CLI::App* command, BoardArgs& board) {
    command->add_option("kind", board.kind, "Board kind: " + namesText(kBoardKindNames))
        ->required()
        ->type_name("KIND")
        ->transform(NameOrNumber(kBoardKindNames, "board kind"));
    command->add_option("board", board.number, "Board number, 0 to 9")
        ->required()
        ->type_name("N")
        ->transform(Number());
}

void addDeviceArgs(CLI::App* command, DeviceArgs& device, bool portRequired) {
    addBoardArgs(command, device.board);
    command->add_option("device", device.kind, "Device kind: " + namesText(kDeviceKindNames))
        ->required()
        ->type_name("DEVICE")
        ->transform(NameOrNumber(kDeviceKindNames, "device kind"));
    command
        ->add_option("port", device.port,
                     std::string("Port code: port A, B or C; counter 0 to 2; analog output 0 to "
                                 "3; relay group A or C") +
                         (portRequired ? "" : " (default 0)"))
        ->required(portRequired)
        ->type_name("PORT")
        ->transform(NameOrNumber(kPortNames, "port"));
    command
        ->add_option("-u,--unit", device.unit,
                     "Device number: the second 8255 of a PIO board is unit 1 (default 0)")
        ->type_name("N")
        ->transform(Number());
}

}  // namespace hrx::tool
