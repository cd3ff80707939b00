# What both MinGW-w64 toolchain files share, for the triplet in HRX_MINGW_TRIPLET: the
# compilers, the resource compiler and the tools of the import library, and where the
# target's libraries and headers are found. Included by mingw-i686.cmake and
# mingw-x86_64.cmake; not a toolchain file of its own.
set(CMAKE_SYSTEM_NAME Windows)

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
set(CMAKE_OBJCOPY ${HRX_MINGW_TRIPLET}-objcopy)

set(CMAKE_FIND_ROOT_PATH /usr/${HRX_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
