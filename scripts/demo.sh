#!/bin/sh
# Builds the library and the hrx tool, and runs the tool's tour of the simulated boards.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target hrx
exec build/tools/hrx demo "$@"
