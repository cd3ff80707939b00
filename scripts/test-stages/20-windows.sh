#!/bin/sh
# The Windows DLL, 32-bit and 64-bit, cross-built with MinGW-w64 and tested under Wine: the
# shipping DLL, and the simulated-boards DLL with the end-to-end suite, examples and tool.
set -eu
cd "$(dirname "$0")/../.."
exec scripts/windows-tests.sh
