#!/bin/sh
# Builds and runs every test: the Linux build with its include graph checked against the
# layering (scripts/check_layering.py) and its unit, end-to-end and tool tests, then
# (unless --quick) the stages of scripts/test-stages side by side: the sanitizer builds, the
# Windows DLL under Wine, the fuzzer for a bounded time, the end-to-end suite under valgrind.
# HRX_JOBS=N limits the build and test jobs (default: one per core).
# Each stage writes its log to build-logs/STAGE.log; a failed stage's log is printed in full.
set -eu
cd "$(dirname "$0")/.."
quick=0
[ "${1:-}" = "--quick" ] && quick=1
jobs=${HRX_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ "$quick" = 1 ]; then scripts/setup.sh; else scripts/setup.sh --all; fi

stage() { printf '\n==== %s ====\n' "$*"; }

stage "build and test (Linux)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHRX_DOCS=ON >/dev/null
cmake --build build -j"$jobs"
# Every include edge between folders, as the compiler resolved it, is one docs/architecture.md
# allows.
python3 scripts/check_layering.py build --jobs "$jobs"
ctest --test-dir build --output-on-failure -j"$jobs" --timeout 300

[ "$quick" = 1 ] && exit 0

# The stages are independent (each builds in a folder of its own, or only reads build/), so
# they run at the same time: while one waits on Wine or a single-threaded valgrind, the others
# use the cores.
# Side by side, the stages share the memory as well as the cores: each compiles with as many
# jobs as its share of the available memory allows (about 1.2 GB a sanitizer build's job), at
# most the cores.
stages=$(ls scripts/test-stages/*.sh | wc -l)
memory_mb=$(awk '/^MemAvailable:/ {print int($2 / 1024)}' /proc/meminfo 2>/dev/null || echo 0)
stage_jobs=$((memory_mb / (stages * 1200)))
[ "$stage_jobs" -lt 1 ] && stage_jobs=1
[ "$stage_jobs" -gt "$jobs" ] && stage_jobs=$jobs
export HRX_STAGE_JOBS="$stage_jobs"

logs=build-logs
rm -rf "$logs"
mkdir -p "$logs"
pids=""
for extra in scripts/test-stages/*.sh; do
    [ -f "$extra" ] || continue
    name=$(basename "$extra" .sh)
    (
        start=$(date +%s)
        if sh "$extra" >"$logs/$name.log" 2>&1; then result=passed; else result=FAILED; fi
        echo "$result $(($(date +%s) - start))" >"$logs/$name.result"
    ) &
    pids="$pids $!"
done
# shellcheck disable=SC2086
wait $pids

failed=0
for extra in scripts/test-stages/*.sh; do
    [ -f "$extra" ] || continue
    name=$(basename "$extra" .sh)
    read -r result seconds <"$logs/$name.result"
    stage "$name: $result in $seconds s"
    if [ "$result" = passed ]; then
        tail -n 3 "$logs/$name.log"
    else
        cat "$logs/$name.log"
        failed=1
    fi
done
exit "$failed"
