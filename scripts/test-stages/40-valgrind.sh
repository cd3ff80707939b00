#!/bin/sh
# The end-to-end suite (every test that links the shared library) under valgrind memcheck: any
# invalid access, use of undefined values or leaked block fails the stage. It runs the programs
# of the Linux build in build/, which scripts/test.sh has built and tested first.
set -eu
cd "$(dirname "$0")/../.."
jobs=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$jobs"

logs="$build/valgrind-logs"
rm -rf "$logs"
mkdir -p "$logs"
# One valgrind per test program, the programs side by side.
grep . "$build/app-tests.txt" | xargs -P "$jobs" -I{} sh -c '
    log="$1/$(basename "$2").log"
    if valgrind --error-exitcode=99 --leak-check=full --show-leak-kinds=definite,indirect,possible \
        --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes \
        --suppressions=tests/valgrind.supp --num-callers=40 "$2" >"$log" 2>&1; then
        echo "valgrind: $(basename "$2") clean"
    else
        echo "valgrind: $(basename "$2") FAILED (log: $log)"
        touch "$1/failed"
    fi' sh "$logs" {}

if [ -e "$logs/failed" ]; then
    for log in "$logs"/*.log; do
        grep -q "ERROR SUMMARY: 0 errors" "$log" && grep -q "PASSED" "$log" && continue
        echo "==== $log"
        tail -n 80 "$log"
    done
    exit 1
fi
