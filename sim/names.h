// Board kinds and the device names the simulated boards publish: "\\.\PCI" + kind code +
// board number + '_' + the four device characters (the short form leaves out "\\.\PCI").
#pragma once

#include <optional>
#include <string>

#include "contract/board_devices.h"

namespace hrx::sim {

enum class BoardKind { Pio, Dio, Adc, Wdt, Rly };
constexpr int kBoardKinds = 5;

struct BoardKindInfo {
    BoardKind kind;
    int number;        // the kind number HRXGetBoardId takes (17 to 21)
    int type;          // the board type (41 to 45)
    const char* code;  // "PIO" ...
};

const BoardKindInfo& kindInfo(BoardKind kind);
std::optional<BoardKind> kindFromNumber(int number);
std::optional<BoardKind> kindFromCode(const std::string& code);  // case-insensitive

constexpr int kMaxBoardNumber = contract::kMaxBoardNumber;

// "PIO0" for board 0 of kind PIO.
std::string boardName(BoardKind kind, int number);
// "PIO0_550A" from the board and the four device characters.
std::string shortDeviceName(BoardKind kind, int number, const std::string& suffix);
// The path the library opens: "\\.\PCIPIO0_550A".
std::string devicePath(const std::string& shortName);

struct ParsedName {
    BoardKind kind;
    int number;
    std::string suffix;  // the four device characters; empty for a board name
};
// Accepts "PIO0", "PIO0_550A", "PCIPIO0_550A" and "\\.\PCIPIO0_550A".
std::optional<ParsedName> parseName(const std::string& name);

}  // namespace hrx::sim
