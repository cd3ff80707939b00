#!/bin/sh
# Installs the Debian packages the build and the tests need, when they are missing (apt-get, as
# root or through sudo). `setup.sh` installs what the Linux build and its tests need (help2man
# makes the man page of hrx, doxygen the API reference; the completion tests source
# bash-completion; the Python package's NumPy, pytest, Matplotlib and setuptools come from
# Debian: there is no other package index;
# the front panel's test speaks HTTP through cpp-httplib);
# `setup.sh --all` adds the Windows cross-compilers (also those with POSIX threads, for the
# simulated boards, and GoogleTest's sources to build for them), Wine (with Debian's 32-bit
# wine32:i386 where it can be had, for the 32-bit DLL's tests), clang (fuzzing, sanitizer
# runtimes), valgrind and the headless browser of the front panel's stage (chromium,
# chromium-driver, Selenium) and what `setup.sh --release` installs; `setup.sh --release` adds
# what scripts/release.sh needs beyond the Linux build: the Windows cross-compilers, Debian's
# packaging tools (debhelper, dh-python, lintian) and zip (with unzip, man-db and systemd, which
# the release's tests use); `setup.sh --valgrind` adds valgrind alone (bench/run counts
# instructions with it); `setup.sh --browser` the browser alone (bench/run measures the panel
# with it).
set -eu

packages="cmake ninja-build g++ make pkg-config libgtest-dev libgmock-dev libbenchmark-dev
libcli11-dev nlohmann-json3-dev libasio-dev python3 help2man doxygen bash-completion
python3-numpy python3-pytest python3-matplotlib python3-setuptools python3-pip python3-venv
libcpp-httplib-dev"
release="g++-mingw-w64-i686 g++-mingw-w64-x86-64 g++-mingw-w64-i686-posix
g++-mingw-w64-x86-64-posix googletest debhelper dh-python lintian zip unzip man-db systemd"
if [ "${1:-}" = "--all" ]; then
    packages="$packages $release wine wine64 clang libclang-rt-14-dev valgrind chromium
chromium-driver python3-selenium"
elif [ "${1:-}" = "--release" ]; then
    packages="$packages $release"
elif [ "${1:-}" = "--valgrind" ]; then
    packages="$packages valgrind"
elif [ "${1:-}" = "--browser" ]; then
    packages="$packages chromium chromium-driver python3-selenium"
fi

missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
# The 32-bit Wine needs the i386 architecture; best effort, since without it only the 32-bit
# tests under Wine are skipped.
wine32=0
if [ "${1:-}" = "--all" ] && [ "$(dpkg --print-architecture 2>/dev/null)" = amd64 ] &&
    ! dpkg-query -W -f='${Status}' wine32:i386 2>/dev/null | grep -q "install ok installed"; then
    wine32=1
fi
[ -z "$missing" ] && [ "$wine32" = 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=""
elif command -v sudo >/dev/null 2>&1; then
    as_root="sudo"
else
    echo "setup: missing packages:$missing (run as root or install sudo)" >&2
    exit 1
fi
if [ -n "$missing" ]; then
    echo "setup: installing$missing"
    $as_root apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends $missing >/dev/null
fi
if [ "$wine32" = 1 ]; then
    echo "setup: installing wine32:i386"
    if ! { $as_root dpkg --add-architecture i386 && $as_root apt-get update -qq &&
        DEBIAN_FRONTEND=noninteractive $as_root apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends \
            wine32:i386 >/dev/null; }; then
        echo "setup: wine32:i386 is not to be had here; the 32-bit tests under Wine are skipped" >&2
    fi
fi
