#!/bin/sh
# Builds and runs every test: the Linux build with its unit, end-to-end and tool tests, then
# (unless --quick) the sanitizer builds, the Windows DLL under Wine, the fuzzer for a bounded time
# and the end-to-end suite under valgrind.
set -eu
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=$(nproc 2>/dev/null || echo 2)

if [ "$quick" = 1 ]; then scripts/setup.sh; else scripts/setup.sh --all; fi

stage() { printf '\n==== %s ====\n' "$*"; }

stage "build and test (Linux)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

[ "$quick" = 1 ] && exit 0

for extra in scripts/test-stages/*.sh; do
    [ -f "$extra" ] || continue
    stage "$(basename "$extra" .sh)"
    sh "$extra"
done
