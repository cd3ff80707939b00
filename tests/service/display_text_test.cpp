// How the service, the panel and the tool show text that came from a client: valid UTF-8 kept,
// everything that could break a line, move a terminal or is not UTF-8 escaped, and escaping
// twice the same as once.
#include "contract/display_text.h"

#include <gtest/gtest.h>

namespace hrx {
namespace {

TEST(DisplayText, KeepsValidTextAndEscapesControlsAndBytesThatAreNotUtf8) {
    struct Case {
        const char* what;
        std::string in;
        std::string shown;
    };
    const Case cases[] = {
        {"plain", "hrx-tool_2", "hrx-tool_2"},
        {"two- to four-byte characters", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"backslash kept", "a\\b", "a\\b"},
        {"newline and carriage return", "a\nb\rc", "a\\x0Ab\\x0Dc"},
        {"NUL and DEL", std::string("a\0b\x7F", 4), "a\\x00b\\x7F"},
        {"terminal escape", "\x1B[2J", "\\x1B[2J"},
        {"C1 control as UTF-8",
         "\xC2\x9B"
         "31m",
         "\\u009B31m"},
        {"line separator",
         "a\xE2\x80\xA8"
         "b",
         "a\\u2028b"},
        {"direction override",
         "\xE2\x80\xAE"
         "evil",
         "\\u202Eevil"},
        {"lone byte of Latin-1", "relay-\xE9", "relay-\\xE9"},
        {"surrogate", "\xED\xA0\x80", "\\xED\\xA0\\x80"},
        {"overlong slash", "\xC0\xAF", "\\xC0\\xAF"},
        {"overlong three bytes", "\xE0\x80\xAF", "\\xE0\\x80\\xAF"},
        {"past U+10FFFF", "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
        {"cut sequence at the end", "ab\xE2\x82", "ab\\xE2\\x82"},
        {"lead byte before ASCII",
         "\xC3"
         "A",
         "\\xC3"
         "A"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(displayText(c.in), c.shown) << c.what;
        EXPECT_EQ(displayText(displayText(c.in)), c.shown) << c.what << ", escaped twice";
    }
}

}  // namespace
}  // namespace hrx
