#!/bin/sh
# The Windows DLL, 32-bit and 64-bit, cross-built with MinGW-w64 and tested under Wine.
set -eu
cd "$(dirname "$0")/../.."
exec scripts/windows-tests.sh
