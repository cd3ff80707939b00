// The page's files, built into the program (panel/web): nothing is fetched at run time.
#pragma once

#include <cstddef>

namespace hrx::panel {

struct Asset {
    const char* path;  // "/panel.js"
    const char* type;  // content type
    const unsigned char* data;
    std::size_t size;
};

// The asset served at `path` ("/" is the page), or null.
const Asset* findAsset(const char* path);

}  // namespace hrx::panel
