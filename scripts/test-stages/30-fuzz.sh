#!/bin/sh
# The fuzzer of the library's calls for about a minute (scripts/fuzz.sh runs it longer): any
# failed check, crash, sanitizer report or leak fails the stage, with the input kept in
# build-fuzz/artifacts/.
set -eu
cd "$(dirname "$0")/../.."
exec sh scripts/fuzz.sh 60
