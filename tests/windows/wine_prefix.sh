#!/bin/sh
# Makes the tests' private Wine prefix ($WINEPREFIX) once, bounded in time: the first start of
# Wine in a new prefix sets it up, which may take a while. Usage: wine_prefix.sh WINE-LOADER
set -eu
wine=$1
if [ -f "$WINEPREFIX/system.reg" ]; then
    echo "Wine prefix $WINEPREFIX is ready"
    exit 0
fi
mkdir -p "$(dirname "$WINEPREFIX")"
timeout 200 "$wine" wineboot --init
# The stand-in devices are files in this folder; Wine makes it with the prefix.
test -d "$WINEPREFIX/dosdevices"
echo "Wine prefix $WINEPREFIX made"
