// Status texts: every named code gives its name, every other code the fallback text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "hrxdll32.h"

namespace {

std::string textOf(int32_t code, int32_t* length = nullptr) {
    char text[200];
    std::memset(text, 'x', sizeof text);
    const int32_t written = HRXErr2Txt(code, text);
    if (length != nullptr) *length = written;
    return text;
}

TEST(StatusText, NamesAndLengths) {
    struct Case {
        int32_t code;
        const char* text;
    };
    const Case cases[] = {
        {0, "HRX_OK"},
        {1, "HRXERR_BOARD_BUSY"},
        {53, "HRX_INVALID_SERIALNO"},
        {74, "HRXERR_ENABLEINTERUPT_FAILED"},
        {84, "HRXERR_DISABLEINTERUPT_FAILED"},
        {94, "HRX_IO_PENDING"},
        {129, "HRXERR_INVALID_WDT_OPERATION"},
        {200, "HRXWARN_OUTPUT_VALUES_CLIPPED"},
        {303, "HRX_OVERRUN"},
        {406, "HRXERR_PCI_INVALID_CLKTYPE"},
        {130, "Unknown error 130"},
        {199, "Unknown error 199"},
        {201, "Unknown error 201"},
        {304, "Unknown error 304"},
        {400, "Unknown error 400"},
        {407, "Unknown error 407"},
        {-1, "Unknown error -1"},
        {INT_MIN, "Unknown error -2147483648"},
    };
    for (const Case& c : cases) {
        int32_t length = -1;
        EXPECT_EQ(textOf(c.code, &length), c.text) << c.code;
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.text))) << c.code;
    }
}

TEST(StatusText, NamedCodesAreTheFiveRuns) {
    int named = 0;
    for (int32_t code = -5; code <= 500; ++code) {
        const bool isNamed = textOf(code).rfind("Unknown error ", 0) != 0;
        const bool inRun = (code >= 0 && code <= 129) || code == 200 ||
                           (code >= 300 && code <= 303) || (code >= 401 && code <= 406);
        EXPECT_EQ(isNamed, inRun) << code;
        named += isNamed;
    }
    EXPECT_EQ(named, 141);
}

TEST(StatusText, HeaderConstantsAreTheirOwnTexts) {
    EXPECT_EQ(textOf(HRXERR_NULL_POINTER), "HRXERR_NULL_POINTER");
    EXPECT_EQ(textOf(HRXERR_WDTACCESS_TOOSOON), "HRXERR_WDTACCESS_TOOSOON");
    EXPECT_EQ(textOf(HRXERR_PCI_BOARD_NOT_FOUND), "HRXERR_PCI_BOARD_NOT_FOUND");
    EXPECT_EQ(textOf(HRX_RUNNING), "HRX_RUNNING");
}

TEST(StatusText, NullTextWritesNothing) {
    EXPECT_EQ(HRXErr2Txt(0, nullptr), 0);
}

}  // namespace
