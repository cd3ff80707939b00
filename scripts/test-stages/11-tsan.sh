#!/bin/sh
# The whole test suite built and run with ThreadSanitizer. Any report fails the stage: the
# sanitizer halts the test that hit it.
set -eu
cd "$(dirname "$0")/../.."
# the build's jobs: a share when stages run side by side (scripts/test.sh)
jobs=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)}

export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHRX_SANITIZE=thread >/dev/null
cmake --build build-tsan -j"$jobs"
ctest --test-dir build-tsan --output-on-failure -j"$(nproc 2>/dev/null || echo 2)" --timeout 300
