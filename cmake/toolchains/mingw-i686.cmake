# Cross-build of hrxdll32.dll for 32-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-i686).
# Tests run under Wine through the cross-compiling emulator, so ctest works in the build folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(HRX_MINGW_TRIPLET i686-w64-mingw32)
# The simulated boards run threads of their own: that build takes the compilers with POSIX
# threads (winpthreads, linked into the DLL); the shipping DLL keeps the default ones.
if(HRX_SIMULATED_BOARDS)
  set(CMAKE_C_COMPILER ${HRX_MINGW_TRIPLET}-gcc-posix)
  set(CMAKE_CXX_COMPILER ${HRX_MINGW_TRIPLET}-g++-posix)
else()
  set(CMAKE_C_COMPILER ${HRX_MINGW_TRIPLET}-gcc)
  set(CMAKE_CXX_COMPILER ${HRX_MINGW_TRIPLET}-g++)
endif()
set(CMAKE_RC_COMPILER ${HRX_MINGW_TRIPLET}-windres)
set(CMAKE_DLLTOOL ${HRX_MINGW_TRIPLET}-dlltool)
set(CMAKE_OBJDUMP ${HRX_MINGW_TRIPLET}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${HRX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the loaders in /usr/lib/wine (wine is the 32-bit one, from wine32:i386).
find_program(HRX_WINE NAMES wine PATHS /usr/lib/wine NO_DEFAULT_PATH)
find_program(HRX_WINE NAMES wine)
if(HRX_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HRX_WINE})
endif()
