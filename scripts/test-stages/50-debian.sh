#!/bin/sh
# The Debian packages as a user gets them: scripts/release.sh --deb builds them from this tree
# and checks them with lintian, then tests/release/debian_install_test.sh installs them with
# apt-get (in a view of the system that no other process sees), uses them from outside the tree
# and removes them.
set -eu
cd "$(dirname "$0")/../.."
out=build-release/debian-release
HRX_JOBS=${HRX_STAGE_JOBS:-$(nproc 2>/dev/null || echo 2)} scripts/release.sh --deb --out "$out"
exec sh tests/release/debian_install_test.sh "$out"
