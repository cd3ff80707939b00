#!/bin/sh
# The fuzzer of the library's calls for about a minute and the one of the service's frame
# decoder for half a minute (scripts/fuzz.sh runs them longer): any
# failed check, crash, sanitizer report or leak fails the stage, with the input kept in
# build-fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/../.."
sh scripts/fuzz.sh 60
HRX_FUZZ_TARGET=frames exec sh scripts/fuzz.sh 30
