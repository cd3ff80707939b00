#!/bin/sh
# The fuzzer of the library's calls for about a minute, the one of the service's frame decoder
# for half a minute, the one of the front panel's state encoder for twenty seconds, and the
# service program of the sanitizer build under hostile clients beside a good one for half a
# minute (scripts/fuzz.sh runs them longer): any failed check, crash, sanitizer report or leak
# fails the stage, with the input kept in build-fuzz/artifacts/ (for the service: its random
# seed).
set -eu
cd "$(dirname "$0")/../.."
sh scripts/fuzz.sh 60
HRX_FUZZ_TARGET=frames sh scripts/fuzz.sh 30
HRX_FUZZ_TARGET=panel sh scripts/fuzz.sh 20
HRX_FUZZ_TARGET=service exec sh scripts/fuzz.sh 30
