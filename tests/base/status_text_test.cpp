// The status list and its texts: the runs of named codes, their names, and HRXErr2Txt giving
// every name and, for every other code, the fallback text.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>

#include "contract/status_list.h"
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

struct ListedStatus {
    int32_t code;
    const char* name;
};

// The status list as the library and the header state it.
#define HRX_LISTED_STATUS(name, code) {name, #name},
const ListedStatus kListed[] = {HRX_STATUS_LIST(HRX_LISTED_STATUS)};
#undef HRX_LISTED_STATUS

bool startsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The named codes are the runs 0 to 129, 200, 300 to 303 and 401 to 406, each code once.
TEST(StatusList, CodesAreTheFiveRunsEachOnce) {
    std::set<int32_t> codes;
    for (const ListedStatus& row : kListed) {
        EXPECT_TRUE(codes.insert(row.code).second) << "code " << row.code << " twice";
    }
    std::set<int32_t> runs;
    for (int32_t code = 0; code <= 129; ++code) runs.insert(code);
    runs.insert(200);
    for (int32_t code = 300; code <= 303; ++code) runs.insert(code);
    for (int32_t code = 401; code <= 406; ++code) runs.insert(code);
    EXPECT_EQ(codes, runs);
}

// Names are unique; HRX_ for success and states (and the two codes named so), HRXWARN_ for
// the one warning, HRXERR_ for the rest.
TEST(StatusList, NamesAreUniqueWithTheirPrefixes) {
    std::set<std::string> names;
    for (const ListedStatus& row : kListed) {
        const std::string name = row.name;
        EXPECT_TRUE(names.insert(name).second) << name << " twice";
        if (row.code == 200) {
            EXPECT_TRUE(startsWith(name, "HRXWARN_")) << name;
        } else if (row.code == 0 || row.code == 53 || row.code == 94 || row.code == 100 ||
                   (row.code >= 300 && row.code <= 303)) {
            EXPECT_TRUE(startsWith(name, "HRX_")) << name;
        } else {
            EXPECT_TRUE(startsWith(name, "HRXERR_")) << name;
        }
    }
}

// HRXErr2Txt gives every listed code its name, which is also the header's constant for it.
TEST(StatusText, EveryListedCodeGivesItsName) {
    for (const ListedStatus& row : kListed) {
        int32_t length = -1;
        EXPECT_EQ(textOf(row.code, &length), row.name) << row.code;
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(row.name))) << row.code;
    }
}

// Every code without a name, 130 among them, gives the fallback text.
TEST(StatusText, CodesWithoutANameGiveTheFallback) {
    std::set<int32_t> listed;
    for (const ListedStatus& row : kListed) listed.insert(row.code);
    EXPECT_EQ(listed.count(130), 0u);
    for (int32_t code = -5; code <= 500; ++code) {
        if (listed.count(code) != 0) continue;
        EXPECT_EQ(textOf(code), "Unknown error " + std::to_string(code));
    }
}

TEST(StatusText, NullTextWritesNothing) {
    EXPECT_EQ(HRXErr2Txt(0, nullptr), 0);
}

}  // namespace
