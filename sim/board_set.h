// The board set in its short text form, "PIO0,ADC0:serial=1234,RLY1": boards separated by
// commas, each a kind code and a board number, with optional ":serial=N" and ":info=N".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "names.h"

namespace hrx::sim {

struct BoardEntry {
    BoardKind kind;
    int number;
    uint32_t serial;
    uint32_t info;
};

uint32_t defaultSerial(BoardKind kind, int number);
uint32_t defaultInfo(BoardKind kind, int number);
std::vector<BoardEntry> defaultBoardSet();

struct ParseResult {
    bool ok = false;
    bool duplicate = false;  // the text parsed, but names a board or a serial twice
    std::string message;
    std::vector<BoardEntry> boards;
};

// "" and "none" give no boards, "default" the default set. Spaces around items and around
// ':' and '=' are allowed; kind codes are case-insensitive.
ParseResult parseBoardSet(const std::string& text);
std::string formatBoardSet(const std::vector<BoardEntry>& boards);

}  // namespace hrx::sim
