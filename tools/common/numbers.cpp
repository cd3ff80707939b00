// Numbers in decimal, hex or binary.
#include "common/numbers.h"

#include <cctype>

namespace hrx::tool {

// Takes off the sign, then a prefix, and converts the digits by hand; text is rewritten only on
// success, so "-0x1F" becomes "-31" and a refused text can still be quoted as it was typed.
bool normaliseNumber(std::string& text) {
    std::size_t at = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        at = 1;
    }
    std::string body = text.substr(at);
    for (char& c : body) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    int base = 10;
    // The prefix counts only with a digit after it: a bare "0x" stays in base 10 and fails at its
    // 'x'.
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
        // Checked before multiplying, since unsigned arithmetic would wrap unnoticed:
        // 18446744073709551615 passes, and one more is refused at its last digit.
        if (value > (~0ull - static_cast<unsigned>(digit)) / static_cast<unsigned>(base))
            return false;
        value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
    }
    text = (negative ? "-" : "") + std::to_string(value);
    return true;
}

CLI::Validator Number() {
    return CLI::Validator(
        [](std::string& text) -> std::string {
            if (normaliseNumber(text)) return "";
            return "'" + text + "' is no number";
        },
        "");
}

}  // namespace hrx::tool
