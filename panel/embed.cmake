# Writes OUTPUT, a C++ file defining hrx::panel::findAsset over the files FILES (a list, in
# SOURCE_DIR), each served at "/" + its name and index.html also at "/".
set(body "")
set(table "")
set(n 0)
foreach(name ${FILES})
  file(READ "${SOURCE_DIR}/${name}" hex HEX)
  string(LENGTH "${hex}" length)
  math(EXPR bytes "${length} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," hex "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" hex "${hex}")
  if(name MATCHES "\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "\\.css$")
    set(type "text/css; charset=utf-8")
  elseif(name MATCHES "\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "\\.svg$")
    set(type "image/svg+xml")
  else()
    set(type "application/octet-stream")
  endif()
  string(APPEND body "const unsigned char kAsset${n}[] = {\n${hex}0};\n")
  string(APPEND table "    {\"/${name}\", \"${type}\", kAsset${n}, ${bytes}},\n")
  if(name STREQUAL "index.html")
    string(APPEND table "    {\"/\", \"${type}\", kAsset${n}, ${bytes}},\n")
  endif()
  math(EXPR n "${n} + 1")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from panel/web by panel/embed.cmake.
#include <cstring>

#include \"panel/assets.h\"

namespace hrx::panel {
namespace {
${body}
const Asset kAssets[] = {
${table}};
}  // namespace

const Asset* findAsset(const char* path) {
    for (const Asset& asset : kAssets)
        if (std::strcmp(asset.path, path) == 0) return &asset;
    return nullptr;
}

}  // namespace hrx::panel
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
