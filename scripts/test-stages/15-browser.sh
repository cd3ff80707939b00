#!/bin/sh
# The front panel in Debian's headless chromium (chromium-driver and Selenium, from
# `scripts/setup.sh --all`): `hrx sim start --panel` serves the page while another program
# drives the boards through the library. It runs the programs of the Linux build in build/,
# which scripts/test.sh has built and tested first. The screenshots go to build-logs/panel/.
set -eu
cd "$(dirname "$0")/../.."
build=build
artifacts=build-logs/panel
for program in "$build/tools/hrx" "$build/tools/hrxsim-service" "$build/tests/panel/panel_driver"; do
    [ -x "$program" ] || { echo "browser: $program is not built" >&2; exit 1; }
done
mkdir -p "$artifacts"
# Debian's Python, which has Selenium, whatever python3 comes first on the PATH.
exec /usr/bin/python3 tests/panel/panel_browser_test.py --service "$build/tools/hrx" \
    --driver "$build/tests/panel/panel_driver" --artifacts "$artifacts"
