#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing (apt-get, as
# root or through sudo). `setup.sh` installs what the Linux build and its tests need;
# `setup.sh --all` adds the Windows cross-compilers, Wine, clang (fuzzing, sanitizer runtimes)
# and valgrind.
set -eu

packages="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libcli11-dev nlohmann-json3-dev python3"
if [ "${1:-}" = "--all" ]; then
    packages="$packages g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64 clang libclang-rt-14-dev
valgrind"
fi

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi
echo "setup: installing$missing"
$as_root apt-get update -qq
DEBIAN_FRONTEND=noninteractive $as_root apt-get install -y -qq --no-install-recommends $missing >/dev/null
