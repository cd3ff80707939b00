// HRXErr2Txt: the name of every status code, from the status list.
#include <cstdio>
#include <cstring>

#include "contract/status_list.h"
#include "hrxdll32.h"

namespace {

struct StatusName {
    int32_t code;
    const char* name;
};

// Every row from the status list, whose names are the header's constants.
#define HRX_STATUS_ROW(name, code) {name, #name},
constexpr StatusName kStatusNames[] = {HRX_STATUS_LIST(HRX_STATUS_ROW)};
#undef HRX_STATUS_ROW

constexpr int32_t highestCode() {
    int32_t highest = 0;
    for (const StatusName& row : kStatusNames) highest = row.code > highest ? row.code : highest;
    return highest;
}
constexpr int32_t kHighestCode = highestCode();

// A dense table over 0 to the highest code (406): the gaps hold null and take the fallback
// text.
struct DenseNames {
    const char* byCode[kHighestCode + 1] = {};
    constexpr DenseNames() {
        for (const StatusName& row : kStatusNames) byCode[row.code] = row.name;
    }
};
constexpr DenseNames kDense;

constexpr int kTextBound = 200;

}  // namespace

extern "C" int32_t HRXAPI HRXErr2Txt(int32_t code, char* text) {
    if (text == nullptr) return 0;
    const uint32_t index = static_cast<uint32_t>(code);
    const char* name = index <= kHighestCode ? kDense.byCode[index] : nullptr;
    const int written = name != nullptr ? std::snprintf(text, kTextBound, "%s", name)
                                        : std::snprintf(text, kTextBound, "Unknown error %d",
                                                        static_cast<int>(code));
    return written;
}
