#!/bin/sh
# Makes the tests' private Wine prefix ($WINEPREFIX) once, bounded in time: the first start of
# Wine in a new prefix sets it up, which may take a while. Usage: wine_prefix.sh WINE-LOADER
# Wine's services, which the setup starts, live as long as the prefix's server; their output goes
# to a file, so that they hold no pipe of the caller's (a server kept running would keep them).
set -eu
wine=$1
# (A server kept running writes the registry files later: the mark says it is made.)
if [ -f "$WINEPREFIX/system.reg" ] || [ -f "$WINEPREFIX/hrx-prefix-made" ]; then
    echo "Wine prefix $WINEPREFIX is ready"
    exit 0
fi
mkdir -p "$WINEPREFIX"
log=$WINEPREFIX/wineboot.log
if ! timeout 200 "$wine" wineboot --init </dev/null >"$log" 2>&1; then
    cat "$log"
    exit 1
fi
# The stand-in devices are files in this folder; Wine makes it with the prefix.
test -d "$WINEPREFIX/dosdevices"
: >"$WINEPREFIX/hrx-prefix-made"
echo "Wine prefix $WINEPREFIX made"
