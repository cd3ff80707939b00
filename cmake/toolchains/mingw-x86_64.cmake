# Cross-build of hrxdll32.dll for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64).
# Tests run under Wine through the cross-compiling emulator, so ctest works in the build folder.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(HRX_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)

# Debian keeps the loaders in /usr/lib/wine (wine64, from the wine64 package).
find_program(HRX_WINE NAMES wine64 PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(HRX_WINE NAMES wine64 wine)
if(HRX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HRX_WINE})
endif()
