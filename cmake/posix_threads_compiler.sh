#!/bin/sh
# Runs MinGW's compiler with POSIX threads in place of the one named (x86_64-w64-mingw32-g++ ->
# x86_64-w64-mingw32-g++-posix), for a target that needs std::thread in a build whose compilers
# use Win32 threads. Usage: posix_threads_compiler.sh COMPILER ARGUMENTS...
compiler=$1
shift
exec "${compiler%-win32}-posix" "$@"
