// How text that comes from outside (a client's program name, a name it asked for) is shown in
// log lines, on a terminal and in JSON: valid UTF-8 stays as it is, except the characters that
// control a terminal, end a line or turn the writing direction; those and every byte that is
// not part of valid UTF-8 are written as escapes (\xNN for a byte, \uNNNN for a character), so
// that the text is one line of printable, valid UTF-8 whatever the bytes were. Escaping text
// that is already escaped changes nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hrx {

namespace display_text_detail {

// The length of the valid UTF-8 sequence at `at` and its character, or 0 for a byte that does
// not begin one (overlong forms, surrogates and characters past U+10FFFF are not valid).
inline std::size_t utf8Sequence(std::string_view s, std::size_t at, uint32_t* character) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[at + i]); };
    const uint8_t lead = byte(0);
    std::size_t length;
    uint32_t c, minimum;
    if (lead < 0x80) {
        *character = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, c = lead & 0x1Fu, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, c = lead & 0x0Fu, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, c = lead & 0x07u, minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > s.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        c = c << 6 | (byte(i) & 0x3Fu);
    }
    if (c < minimum || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
    *character = c;
    return length;
}

// Characters written as escapes though they are valid: controls (C0, DEL, C1), the line and
// paragraph separators, and the marks that reorder a line's display.
inline bool escaped(uint32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0x200E ||
           c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace display_text_detail

inline std::string displayText(std::string_view s) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(s.size());
    for (std::size_t at = 0; at < s.size();) {
        uint32_t c = 0;
        const std::size_t length = display_text_detail::utf8Sequence(s, at, &c);
        if (length == 0 || (length == 1 && display_text_detail::escaped(c))) {
            const auto b = static_cast<uint8_t>(s[at]);
            out += "\\x";
            out += kDigits[b >> 4];
            out += kDigits[b & 15];
            ++at;
        } else if (display_text_detail::escaped(c)) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(c >> shift) & 15];
            at += length;
        } else {
            out.append(s.data() + at, length);
            at += length;
        }
    }
    return out;
}

}  // namespace hrx
