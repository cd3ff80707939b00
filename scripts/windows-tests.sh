#!/bin/sh
# Cross-builds hrxdll32.dll for 64-bit and 32-bit Windows with MinGW-w64 and runs its tests under
# Wine: the shipping DLL (kernel32 and the real board driver) with the tool in BUILD-ROOT/ARCH,
# and the DLL with the simulated boards as its driver, with the end-to-end suite, the examples and
# the same hrx.exe, in BUILD-ROOT/ARCH-simulated-boards (never to be shipped: its version resource
# says so too). Every
# test runs in one private Wine prefix, BUILD-ROOT/wineprefix, with one Wine server kept for the
# whole run and ended afterwards (a server that ends and starts again between programs delays
# some starts and resets the connection of others). Exits nonzero when a build or a test fails.
# The 32-bit tests need Debian's 32-bit Wine (wine32:i386); without it the 32-bit DLLs are built
# and their export tables checked, and the tests that need Wine are skipped with a notice.
# --build-only builds the four folders (or brings them up to date) and runs nothing: the release
# (scripts/release.sh) packs what they hold.
# Usage: scripts/windows-tests.sh [--build-only] [BUILD-ROOT]     (default: build-windows)
set -eu
cd "$(dirname "$0")/.."
build_only=0
if [ "${1:-}" = "--build-only" ]; then
    build_only=1
    shift
fi
root=${1:-build-windows}
jobs=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
[ "$jobs" -gt 8 ] && jobs=8

# Console programs only: no display, no add-on installers, no Wine debug output.
export WINEDEBUG=-all DISPLAY= WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY 2>/dev/null || true

for tool in x86_64-w64-mingw32-g++ i686-w64-mingw32-g++ cmake ninja; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "windows-tests: $tool is missing (scripts/setup.sh --all installs it)" >&2
        exit 1
    fi
done

# Debian's 32-bit loader comes with wine32:i386; elsewhere `wine` runs both kinds.
has_wine32() {
    if [ -d /usr/lib/wine ]; then [ -x /usr/lib/wine/wine ]; else command -v wine >/dev/null 2>&1; fi
}

mkdir -p "$root"
case $root in
/*) absolute=$root ;;
*) absolute=$PWD/$root ;;
esac
prefix=$absolute/wineprefix
status=0
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
if [ "$build_only" = 0 ] && [ -x "$wineserver" ]; then
    mkdir -p "$prefix"
    # (One left running by an interrupted run serves as well.)
    WINEPREFIX=$prefix "$wineserver" -p 2>/dev/null || true
    trap 'WINEPREFIX=$prefix "$wineserver" -k 2>/dev/null || true' EXIT
    trap 'exit 130' INT TERM
    # Wine's services, which live as long as the server, start before any test, with their
    # output in a file: started by a test's program they would hold its pipes, and ctest would
    # wait for them. wineboot makes the prefix where it is new, and starts them.
    loader=$(command -v wine64 || command -v wine || true)
    [ -x /usr/lib/wine/wine64 ] && loader=/usr/lib/wine/wine64
    if [ -n "$loader" ]; then
        if WINEPREFIX=$prefix timeout 200 "$loader" wineboot --init </dev/null \
            >"$prefix/wineboot.log" 2>&1; then
            : >"$prefix/hrx-prefix-made"
        else
            cat "$prefix/wineboot.log"
            status=1
        fi
    fi
fi
for arch in x86_64 i686; do
    for driver in real simulated; do
        build=$root/$arch
        options=""
        if [ "$driver" = simulated ]; then
            build=$root/$arch-simulated-boards
            # hrx.exe is one program for both DLLs: the shipping build made it already.
            options="-DHRX_SIMULATED_BOARDS=ON -DHRX_TOOL_FROM=$absolute/$arch/bin/hrx.exe"
        fi
        log=$build-configure.log
        printf '\n---- hrxdll32.dll, %s, %s board driver ----\n' "$arch" "$driver"
        # shellcheck disable=SC2086
        if ! cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $options \
            -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchains/mingw-$arch.cmake" \
            -DHRX_WINEPREFIX="$prefix" >"$log" 2>&1; then
            cat "$log"
            status=1
            continue
        fi
        if ! cmake --build "$build" -j"$jobs"; then
            status=1
            continue
        fi
        [ "$build_only" = 1 ] && continue
        # The Windows platform and DLL folders are only in these builds.
        if [ "$arch" = x86_64 ] && ! python3 scripts/check_layering.py "$build" --jobs "$jobs"; then
            status=1
        fi
        tests=""
        if [ "$arch" = i686 ] && ! has_wine32; then
            echo "windows-tests: no 32-bit Wine (wine32:i386): the 32-bit tests under Wine are skipped"
            tests="-R DllExports"
        fi
        # A failed test runs once more: Wine's own process sometimes dies of SIGSEGV while it
        # ends a program that still has a thread (here, the simulated boards' worker), more often
        # on a loaded machine; a three-line program with one sleeping thread does the same (about
        # 1 run in 50 with two busy cores). A fault that shows in every run still fails.
        # shellcheck disable=SC2086
        if ! ctest --test-dir "$build" --output-on-failure --repeat until-pass:2 \
            -j"$jobs" --timeout 240 $tests; then
            status=1
        fi
    done
done
exit "$status"
