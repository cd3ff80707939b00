#!/bin/sh
# The whole test suite built and run with AddressSanitizer and UndefinedBehaviorSanitizer. Any
# report fails the stage: the sanitizers halt the test that hit it.
set -eu
cd "$(dirname "$0")/../.."
# the build's jobs: a share when stages run side by side (scripts/test.sh)
jobs=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}

# detect_leaks: the suite must give back every block; allocator_may_return_null: the buffer
# tests ask for blocks the heap cannot give and expect a null, not an abort.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:allocator_may_return_null=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHRX_SANITIZE=address,undefined >/dev/null
cmake --build build-asan -j"$jobs"
ctest --test-dir build-asan --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 300
