// Board kinds and device names.
#include "names.h"

#include <cctype>

#include "contract/device_names.h"

namespace hrx::sim {

namespace {

// The kinds in the contract's order, which is the order of BoardKind.
constexpr BoardKindInfo info(BoardKind kind) {
    const contract::BoardKindName& row = contract::kBoardKinds[static_cast<int>(kind)];
    return {kind, static_cast<int>(row.kind), row.boardType, row.code};
}
// kindInfo indexes this table by the enum's value, so the rows must stay in the order of
// BoardKind.
const BoardKindInfo kKinds[kBoardKinds] = {
    info(BoardKind::Pio), info(BoardKind::Dio), info(BoardKind::Adc),
    info(BoardKind::Wdt), info(BoardKind::Rly),
};
static_assert(sizeof contract::kBoardKinds / sizeof contract::kBoardKinds[0] == kBoardKinds,
              "one simulated kind per board kind");

// The cast to unsigned char matters: toupper is undefined for a negative char.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const BoardKindInfo& kindInfo(BoardKind kind) {
    return kKinds[static_cast<int>(kind)];
}

std::optional<BoardKind> kindFromNumber(int number) {
    for (const auto& k : kKinds)
        if (k.number == number) return k.kind;
    return std::nullopt;
}

// Only the argument is upper-cased, so the table's codes must be in capitals to match.
std::optional<BoardKind> kindFromCode(const std::string& code) {
    const std::string wanted = upper(code);
    for (const auto& k : kKinds)
        if (wanted == k.code) return k.kind;
    return std::nullopt;
}

// Gives a digit for 0 to 9 only; validEntry keeps installed boards in that range.
std::string boardName(BoardKind kind, int number) {
    return std::string(kindInfo(kind).code) + static_cast<char>('0' + number);
}

std::string shortDeviceName(BoardKind kind, int number, const std::string& suffix) {
    return boardName(kind, number) + "_" + suffix;
}

std::string devicePath(const std::string& shortName) {
    return contract::kPathPrefix + shortName;
}

// Strips the prefixes, then lets the length decide: 4 characters are a board name, 9 a device
// name. "pcipio0_550a" becomes "pio0_550a" and yields Pio, 0 and "550A". The suffix is not checked
// against real devices here.
std::optional<ParsedName> parseName(const std::string& name) {
    std::string rest = name;
    if (rest.rfind("\\\\.\\", 0) == 0) rest = rest.substr(4);
    // "PCI" is dropped only when a known kind code follows; the shortest such name, "PCIPIO0", has
    // 7 characters.
    if (rest.size() > 3 && upper(rest.substr(0, 3)) == "PCI" && rest.size() >= 7 &&
        kindFromCode(rest.substr(3, 3)))
        rest = rest.substr(3);
    if (rest.size() < 4) return std::nullopt;
    auto kind = kindFromCode(rest.substr(0, 3));
    if (!kind || !std::isdigit(static_cast<unsigned char>(rest[3]))) return std::nullopt;
    ParsedName parsed{*kind, rest[3] - '0', ""};
    if (rest.size() == 4) return parsed;
    if (rest.size() != 9 || rest[4] != '_') return std::nullopt;
    parsed.suffix = upper(rest.substr(5));
    return parsed;
}

}  // namespace hrx::sim
