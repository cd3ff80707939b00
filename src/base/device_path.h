// Device paths as the core builds them: in 30-character fields, on the template and at the
// positions of the contract's device names.
#pragma once

#include <cstddef>
#include <cstring>

#include "contract/device_names.h"

namespace hrx {

using contract::kBoardKindAt;
using contract::kBoardNumberAt;
using contract::kChannelAt;
using contract::kDeviceKindAt;
using contract::kDeviceNumberAt;
using contract::kPathField;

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
    copyPath(path.text, contract::kPathTemplate);
    return path;
}

inline void writeBoardKind(DevicePath& path, const char* code) {
    std::memcpy(path.text + kBoardKindAt, code, 3);
}

}  // namespace hrx
