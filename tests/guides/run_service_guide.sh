#!/bin/sh
# Runs the shell session of docs/guide-service.md as a reader would: the hrx of the build on
# PATH, the C guide's program as ./hello, a service of its own in a private folder (stopped
# whatever happens). Then checks what the session showed: the panel's address, and the state
# that the program left on the shared boards, read back by the tool.
# Usage: run_service_guide.sh SESSION.sh HRX-FOLDER HELLO
set -eu
session=$1 tools=$2 hello=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/hrx-service-guide.XXXXXX")
chmod 700 "$work"
export HRXSIM_SERVICE="$work/service.sock" PATH="$tools:$PATH"
trap 'hrx sim stop >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
ln -s "$hello" "$work/hello"
cd "$work"
sh -eu "$session" >"$work/out.txt" 2>&1 || { cat "$work/out.txt"; echo "the session failed"; exit 1; }
cat "$work/out.txt"
url=$(sed -n 's/^front panel: \(http:[^ ]*\)$/\1/p' "$work/out.txt")
[ -n "$url" ] || { echo "no front panel address"; exit 1; }
grep -q "^PIO0 8255 port A (unit 0): 0x5A" "$work/out.txt" || { echo "port A not kept"; exit 1; }
grep -q "+2.500" "$work/out.txt" || { echo "the signal not kept"; exit 1; }
