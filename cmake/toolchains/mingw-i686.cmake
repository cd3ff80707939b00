# Cross-build of hrxdll32.dll for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# Tests run under Wine through the cross-compiling emulator, so ctest works in the build folder.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(HRX_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Debian keeps the loaders in /usr/lib/wine (wine is the 32-bit one, from wine32:i386).
find_program(HRX_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(HRX_WINE NAMES wine)
if(HRX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HRX_WINE})
endif()
