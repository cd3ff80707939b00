#!/bin/sh
# The Windows DLL, 32-bit and 64-bit, cross-built with MinGW-w64 and tested under Wine: the
# shipping DLL, and the simulated-boards DLL with the end-to-end suite, examples and tool. Then
# the release's zips of those builds (scripts/release.sh --windows), unpacked and run under Wine.
set -eu
cd "$(dirname "$0")/../.."
scripts/windows-tests.sh
out=build-release/windows-release
scripts/release.sh --windows --out "$out"
exec sh tests/release/windows_zip_test.sh "$out" build-windows/wineprefix
