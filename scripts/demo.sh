#!/bin/sh
# Builds the library, the hrx tool and its man page, and runs the tool's tour of the simulated
# boards.
set -eu
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
# The tool, and its man page (build/tools/hrx.1) where help2man is there.
cmake --build build -j"$(nproc 2>/dev/null || echo 2)" --target hrx-tool
exec build/tools/hrx demo "$@"
