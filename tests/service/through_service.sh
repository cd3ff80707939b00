#!/bin/sh
# Runs a test program with every device and control of the simulated boards going to one
# simulator service, started for it at a socket of its own and stopped afterwards; fails
# unless the program really was the service's client.
# Usage: through_service.sh HRX PROGRAM [ARGUMENTS...]
set -eu
hrx=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/hrxsim-test.XXXXXX")
HRXSIM_SERVICE="$dir/service.sock"
export HRXSIM_SERVICE
trap '"$hrx" sim stop >/dev/null 2>&1 || true; rm -rf "$dir"' EXIT
"$hrx" sim start >/dev/null
"$@"
program=$(basename "$1")
if ! grep -q "($program) connected" "$dir/service.log"; then
    echo "through_service.sh: $program never reached the service" >&2
    cat "$dir/service.log" >&2
    exit 1
fi
