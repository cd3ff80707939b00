#!/bin/sh
# Builds the fuzzer of the library's calls with clang (libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs it:
#     scripts/fuzz.sh [seconds] [libFuzzer options...]      (1800 s by default)
# Inputs that reach new code are kept in build-fuzz/corpus and start the next run; the seeds in
# tests/fuzz/corpus are only read. An input that fails a check, crashes or leaks is written to
# build-fuzz/artifacts/ and replayed with the trace of its calls (HRX_FUZZ_TRACE=1).
# HRX_FUZZ_JOBS=N fuzzes in N processes. HRX_FUZZ_TARGET=frames fuzzes the service's frame
# decoder instead (seeds in tests/fuzz/frame-corpus), HRX_FUZZ_TARGET=panel the front panel's
# state encoder (seeds in tests/fuzz/panel-corpus), HRX_FUZZ_TARGET=service the service program
# of this build, live, with mutated frames from hostile clients while a good client checks
# every answer (tests/fuzz/service_fuzz.cpp; seeds in tests/fuzz/frame-corpus).
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-1800}
[ $# -gt 0 ] && shift
build=build-fuzz
target=${HRX_FUZZ_TARGET:-calls}
case "$target" in
    calls) seeds=tests/fuzz/corpus; kept="$build/corpus" ;;
    frames) seeds=tests/fuzz/frame-corpus; kept="$build/corpus-frames" ;;
    panel) seeds=tests/fuzz/panel-corpus; kept="$build/corpus-panel" ;;
    service) seeds=tests/fuzz/frame-corpus ;;
    *) echo "fuzz: unknown target $target" >&2; exit 2 ;;
esac
fuzzer="$build/tests/fuzz/hrx_fuzz_$target"

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DHRX_SANITIZE=address,undefined -DHRX_FUZZ=ON -DHRX_BUILD_TESTS=OFF >/dev/null
build_jobs=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:halt_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

if [ "$target" = service ]; then
    # Not a libFuzzer program: the service runs in a process of its own, whose coverage the
    # fuzzer does not see; the frames are mutated at random.
    cmake --build "$build" --target hrx_service_fuzz hrxsim-service -j"$build_jobs"
    exec "$build/tests/fuzz/hrx_service_fuzz" "$seconds" "$build/tools/hrxsim-service" "$seeds" "$@"
fi
cmake --build "$build" --target "hrx_fuzz_$target" -j"$build_jobs"

mkdir -p "$kept"
rm -rf "$build/artifacts"
mkdir -p "$build/artifacts"
jobs=${HRX_FUZZ_JOBS:-1}
fork=""
[ "$jobs" -gt 1 ] && fork="-fork=$jobs"

log="$build/fuzz-$target.log"
echo "fuzz $target: ${seconds} s, log in $log"
status=0
# shellcheck disable=SC2086
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/" $fork "$@" "$kept" "$seeds" \
    >"$log" 2>&1 || status=$?

if [ "$status" -ne 0 ]; then
    tail -n 80 "$log"
    for input in "$build"/artifacts/*; do
        [ -f "$input" ] || continue
        echo "==== $input, replayed:"
        HRX_FUZZ_TRACE=1 "$fuzzer" "$input" 2>&1 | tail -n 100 || true
    done
    exit "$status"
fi
grep -E "^#[0-9]+.*DONE|^stat::" "$log" || tail -n 5 "$log"
