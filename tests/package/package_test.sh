#!/bin/sh
# Installs the build into a prefix of its own, then builds an example program outside the
# project against the installed package, once with CMake (find_package) and once with
# pkg-config, and runs both. Also checks that the shared library carries its soname.
# Usage: package_test.sh BUILD-DIR SOURCE-DIR C-COMPILER [C-FLAGS]
set -eu
build=$1 source=$2 cc=$3 cflags=${4:-}
work=$build/package-test
prefix=$work/prefix
example=$source/examples/digital_output.c
rm -rf "$work"
mkdir -p "$work"

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for file in include/hrxdll32.h include/hrxsim.h lib/libhrxdll32.so lib/libhrxdll32.so.1 \
    lib/cmake/hrxdll32/hrxdll32Config.cmake lib/pkgconfig/hrxdll32.pc bin/hrx \
    share/bash-completion/completions/hrx libexec/hrxdll32/hrxsim-service \
    lib/systemd/user/hrxsim.service; do
    [ -e "$prefix/$file" ] || { echo "not installed: $file"; exit 1; }
done
# The man page, where the build could make it (help2man).
if [ -e "$build/tools/hrx.1" ] && [ ! -e "$prefix/share/man/man1/hrx.1" ]; then
    echo "not installed: share/man/man1/hrx.1"
    exit 1
fi
# The API reference, where the build made it (Doxygen): a man page for each of the 37 functions
# and each control, found as man finds them, and the HTML index.
if [ -d "$build/docs/man/man3" ]; then
    controls=$(sed -n 's/^HRXSIM_EXPORT [^(]*[ *]\(hrxsim_[a-z0-9_]*\)(.*/\1/p' "$source/include/hrxsim.h")
    for name in $(cat "$source/tests/header/exports.txt") $controls hrxdll32 hrxsim HRXDEVICE; do
        [ -e "$prefix/share/man/man3/$name.3" ] || { echo "not installed: man page $name(3)"; exit 1; }
        if command -v man >/dev/null 2>&1; then
            man -M "$prefix/share/man" -w 3 "$name" >/dev/null || { echo "man 3 $name: none"; exit 1; }
        fi
    done
    [ -e "$prefix/share/doc/hrxdll32/html/index.html" ] || { echo "not installed: the HTML reference"; exit 1; }
fi
soname=$(readelf -d "$prefix/lib/libhrxdll32.so" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libhrxdll32.so.1 ] || { echo "soname: '$soname'"; exit 1; }

echo "== find_package(hrxdll32)"
cmake -S "$source/tests/package/consumer" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" -DHRX_EXAMPLE="$example" >"$work/cmake.log"
cmake --build "$work/cmake" >>"$work/cmake.log"
"$work/cmake/consumer"

echo "== pkg-config hrxdll32"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig"
libdir=$(pkg-config --variable=libdir hrxdll32)
# shellcheck disable=SC2046,SC2086
"$cc" -std=c99 $cflags $(pkg-config --cflags hrxdll32) "$example" -o "$work/pkg-config-consumer" \
    $(pkg-config --libs hrxdll32) -Wl,-rpath,"$libdir"
"$work/pkg-config-consumer"

echo "== the installed hrx"
"$prefix/bin/hrx" list
