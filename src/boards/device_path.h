// Device paths: every device of the board driver is named on the template "\\.\PCIxxx0_0000"
// and held in 30-character fields.
#pragma once

#include <cstddef>
#include <cstring>

namespace hrx {

constexpr char kPathTemplate[] = "\\\\.\\PCIxxx0_0000";
constexpr std::size_t kPathField = 30;  // a path field, terminator included
static_assert(sizeof(kPathTemplate) == 17, "16 characters and the terminator");

// Positions in a path.
constexpr std::size_t kBoardKindAt = 7;      // 7 to 9: the board kind's three letters
constexpr std::size_t kBoardNumberAt = 10;   // "0" plus the board number
constexpr std::size_t kDeviceKindAt = 12;    // 12 and 13: the device kind's two characters
constexpr std::size_t kDeviceNumberAt = 14;  // "0" plus the device number
constexpr std::size_t kChannelAt = 15;       // channel, port or counter character

// A path buffer of the call's own.
struct DevicePath {
    char text[kPathField];
};

// The bounded copy of a path into a 30-character field: at most 29 characters and the
// terminator, the rest of the field left as it was.
inline void copyPath(char* field, const char* path) {
    std::size_t n = 0;
    while (n + 1 < kPathField && path[n] != '\0') {
        field[n] = path[n];
        ++n;
    }
    field[n] = '\0';
}

inline DevicePath templatePath() {
    DevicePath path;
    std::memset(path.text, 0, sizeof path.text);
    copyPath(path.text, kPathTemplate);
    return path;
}

inline void writeBoardKind(DevicePath& path, const char* code) {
    std::memcpy(path.text + kBoardKindAt, code, 3);
}

}  // namespace hrx
