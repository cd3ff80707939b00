// Parsing and writing the board set's text form.
#include "board_set.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace hrx::sim {

// A type of 3 and board number 2 would give 30102. Numbers 0 to 9 therefore never make two types
// share a default serial.
uint32_t defaultSerial(BoardKind kind, int number) {
    return static_cast<uint32_t>(kindInfo(kind).type * 10000 + 100 + number);
}

// The type sits in the low bits and the number starts at bit 8, so a type of 3 and number 2 would
// give 0x00010203. A type above 255 would run into the number.
uint32_t defaultInfo(BoardKind kind, int number) {
    return 0x00010000u | static_cast<uint32_t>(number) << 8 |
           static_cast<uint32_t>(kindInfo(kind).type);
}

std::vector<BoardEntry> defaultBoardSet() {
    std::vector<BoardEntry> set;
    for (BoardKind k :
         {BoardKind::Pio, BoardKind::Dio, BoardKind::Adc, BoardKind::Wdt, BoardKind::Rly})
        set.push_back({k, 0, defaultSerial(k, 0), defaultInfo(k, 0)});
    return set;
}

namespace {

std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// The loop runs one step past the last character to push the final piece. Empty text gives one
// empty piece, so callers can read element 0 without a check.
std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
        if (i == s.size() || s[i] == sep) {
            parts.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    return parts;
}

// Signs are refused up front because strtoull accepts a minus and wraps the value. Base 10 is
// forced without 0x, so "010" is 10, not octal 8.
bool parseNumber(const std::string& text, uint32_t* value) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const unsigned long long v = std::strtoull(text.c_str(), &end, hex ? 16 : 10);
    // Anything left after the digits fails, which also covers text with no digits and a bare "0x".
    // An overflow comes back as the largest value and fails the range test; *value is then
    // untouched.
    if (*end != '\0' || v > 0xFFFFFFFFull) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

ParseResult fail(const std::string& message) {
    ParseResult r;
    r.message = message;
    return r;
}

}  // namespace

ParseResult parseBoardSet(const std::string& text) {
    const std::string whole = trim(text);
    ParseResult result;
    result.ok = true;
    if (whole.empty() || whole == "none") return result;
    if (whole == "default") {
        result.boards = defaultBoardSet();
        return result;
    }
    for (const std::string& rawItem : split(whole, ',')) {
        const std::vector<std::string> fields = split(rawItem, ':');
        const std::string head = trim(fields[0]);
        // Four characters leave room for exactly one digit after the kind code. An empty item, as
        // after a trailing comma, also stops here.
        if (head.size() != 4) return fail("expected a board such as PIO0, not \"" + head + "\"");
        auto kind = kindFromCode(head.substr(0, 3));
        if (!kind) return fail("unknown board kind \"" + head.substr(0, 3) + "\"");
        if (!std::isdigit(static_cast<unsigned char>(head[3])))
            return fail("board number 0 to 9 expected in \"" + head + "\"");
        const int number = head[3] - '0';
        // Start from the defaults so that options need only overwrite; if an option is repeated,
        // the last one counts.
        BoardEntry entry{*kind, number, defaultSerial(*kind, number), defaultInfo(*kind, number)};
        for (std::size_t f = 1; f < fields.size(); ++f) {
            const std::vector<std::string> kv = split(fields[f], '=');
            const std::string key = trim(kv[0]);
            uint32_t value = 0;
            // The size test comes first because kv[1] exists only if there was a '='. "serial=1=2"
            // splits into three and is refused.
            if (kv.size() != 2 || !parseNumber(trim(kv[1]), &value))
                return fail("expected serial=N or info=N after " + head + ", not \"" +
                            trim(fields[f]) + "\"");
            if (key == "serial")
                entry.serial = value;
            else if (key == "info")
                entry.info = value;
            else
                return fail("unknown option \"" + key + "\" of " + head);
        }
        // Checked after the options, when the serial is final. A default serial counts as taken
        // too, so an explicit serial can clash with an earlier board that named none.
        for (const BoardEntry& other : result.boards) {
            if (other.kind == entry.kind && other.number == entry.number) {
                result.ok = false;
                result.duplicate = true;
                result.message = head + " is named twice";
                return result;
            }
            if (other.serial == entry.serial) {
                result.ok = false;
                result.duplicate = true;
                result.message = "serial number " + std::to_string(entry.serial) + " of " + head +
                                 " is taken by " + boardName(other.kind, other.number);
                return result;
            }
        }
        result.boards.push_back(entry);
    }
    return result;
}

// Writes serial and info for each board, defaults included, in a form parseBoardSet reads back. No
// boards give empty text, which parses as an empty set.
std::string formatBoardSet(const std::vector<BoardEntry>& boards) {
    std::string text;
    for (const BoardEntry& b : boards) {
        if (!text.empty()) text += ',';
        char item[64];
        std::snprintf(item, sizeof item, "%s:serial=%u:info=0x%08X",
                      boardName(b.kind, b.number).c_str(), static_cast<unsigned>(b.serial),
                      static_cast<unsigned>(b.info));
        text += item;
    }
    return text;
}

}  // namespace hrx::sim
