#!/bin/sh
# Unpacks each Windows zip of a release outside the build tree, as a Windows developer does, and
# checks it: the SHA-256 sums, the two folders and what each holds, the version resources (the
# project's version in both DLLs, the simulated boards' marked as such and the shipping one not),
# then, under Wine from the unpacked folders: hrx.exe --version and hrx.exe list beside the
# shipping DLL, hrx.exe list and hrx.exe demo beside the simulated-boards DLL, and a C program
# built with MinGW against the shipping folder's headers and import library, run beside the
# simulated-boards DLL (the same 37 exports). Without the 32-bit Wine (wine32:i386) the 32-bit
# zip is checked but its programs are not run.
# Usage: tests/release/windows_zip_test.sh FOLDER WINE-PREFIX   (FOLDER holds the .zip files)
set -eu
if [ $# -ne 2 ] || [ ! -d "$1" ]; then
    echo "usage: $0 FOLDER-WITH-THE-ZIPS WINE-PREFIX" >&2
    exit 2
fi
source=$(cd "$(dirname "$0")/../.." && pwd)
zips=$(cd "$1" && pwd)
version=$(sed -n 's/^project(hrxdll32 VERSION \([0-9][0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
WINEPREFIX=$(mkdir -p "$2" && cd "$2" && pwd)
export WINEPREFIX WINEDEBUG=-all DISPLAY="" WINEDLLOVERRIDES="mscoree,mshtml="
unset WAYLAND_DISPLAY 2>/dev/null || true

scratch=$(mktemp -d /tmp/hrx-windows-zip.XXXXXX)
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
    if [ -x "$wineserver" ]; then "$wineserver" -k 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM
fail() {
    echo "windows-zip: FAILED: $*" >&2
    exit 1
}

# The Wine loader of each width, as the toolchain files find it; Debian's 32-bit one comes with
# wine32:i386.
loader() {
    case $1 in
    x86_64)
        for wine in /usr/lib/wine/wine64 "$(command -v wine64)" "$(command -v wine)"; do
            if [ -n "$wine" ] && [ -x "$wine" ]; then
                echo "$wine"
                return
            fi
        done
        ;;
    i686)
        if [ ! -d /usr/lib/wine ]; then
            command -v wine || true
        elif [ -x /usr/lib/wine/wine ]; then
            echo /usr/lib/wine/wine
        fi
        ;;
    esac
}

# resource_says FILE TEXT: whether FILE holds TEXT as a string of its version resource (UTF-16).
resource_says() {
    /usr/bin/python3 -c 'import sys
sys.exit(sys.argv[2].encode("utf-16-le") not in open(sys.argv[1], "rb").read())' "$1" "$2"
}

# One Wine server for every program run here, ended at the end.
if [ -x "$wineserver" ]; then "$wineserver" -p 2>/dev/null || true; fi
for arch in x86_64 i686; do
    name=hrxdll32-$version-windows-$arch
    printf '\n== %s.zip\n' "$name"
    [ -f "$zips/$name.zip" ] || fail "no $name.zip in $zips"
    (cd "$scratch" && unzip -q "$zips/$name.zip") || fail "unzip $name.zip"
    top=$scratch/$name
    (cd "$top" && sha256sum -c --quiet SHA256SUMS.txt) || fail "$name: the SHA-256 sums differ"
    shipping=$top/shipping simulated=$top/simulated-boards-do-not-ship
    [ -s "$top/README-Windows.txt" ] || fail "$name: no README-Windows.txt"
    for folder in "$shipping" "$simulated"; do
        for file in bin/hrxdll32.dll bin/hrx.exe lib/libhrxdll32.dll.a lib/hrxdll32.def \
            include/hrxdll32.h include/hrxioctl.h; do
            [ -s "$folder/$file" ] || fail "$name: no $folder/$file"
        done
    done
    [ -s "$simulated/include/hrxsim.h" ] || fail "$name: no hrxsim.h beside the simulated boards"
    [ ! -e "$shipping/include/hrxsim.h" ] || fail "$name: the simulator's header is in shipping/"
    grep -q "^## The Windows build" "$top/README-Windows.txt" || fail "$name: README-Windows.txt"
    # The version resources: the project's version in both, the simulated boards named in one.
    resource_says "$shipping/bin/hrxdll32.dll" "$version" ||
        fail "$name: the shipping DLL's version resource does not say $version"
    resource_says "$simulated/bin/hrxdll32.dll" "$version simulated boards" ||
        fail "$name: the simulated-boards DLL's file version is not '$version simulated boards'"
    resource_says "$simulated/bin/hrxdll32.dll" "SIMULATED BOARDS" ||
        fail "$name: the simulated-boards DLL's description does not say SIMULATED BOARDS"
    if resource_says "$shipping/bin/hrxdll32.dll" "SIMULATED"; then
        fail "$name: the shipping DLL's version resource says SIMULATED"
    fi

    # A program built against the shipping folder, as the README says.
    "$arch-w64-mingw32-gcc" -std=c99 -Wall -Werror "$source/examples/list_boards.c" \
        -I"$shipping/include" -L"$shipping/lib" -lhrxdll32 -o "$simulated/bin/list_boards.exe" ||
        fail "$name: a program does not build against shipping/include and shipping/lib"

    wine=$(loader "$arch")
    if [ -z "$wine" ]; then
        echo "windows-zip: no 32-bit Wine (wine32:i386): the programs of $name.zip are not run"
        continue
    fi
    out=$(cd "$shipping/bin" && timeout 120 "$wine" hrx.exe --version </dev/null) ||
        fail "$name: hrx.exe --version"
    echo "shipping: $out"
    [ "$out" = "hrx $version" ] || fail "$name: hrx.exe --version says '$out'"
    out=$(cd "$shipping/bin" && timeout 120 "$wine" hrx.exe list </dev/null 2>&1) ||
        fail "$name: hrx.exe list beside the shipping DLL: $out"
    echo "$out" | sed 's/^/shipping: /'
    echo "$out" | grep -q "no boards found" || fail "$name: hrx.exe list beside the shipping DLL"
    out=$(cd "$simulated/bin" && timeout 120 "$wine" hrx.exe list </dev/null 2>&1) ||
        fail "$name: hrx.exe list beside the simulated-boards DLL: $out"
    echo "$out" | sed 's/^/simulated boards: /'
    echo "$out" | grep -q "^PIO0" || fail "$name: hrx.exe list shows no simulated PIO0"
    out=$(cd "$simulated/bin" && timeout 120 "$wine" hrx.exe demo </dev/null 2>&1) ||
        fail "$name: hrx.exe demo: $out"
    echo "$out" | tail -n 1 | sed 's/^/simulated boards: /'
    out=$(cd "$simulated/bin" && timeout 120 "$wine" list_boards.exe </dev/null 2>&1) ||
        fail "$name: list_boards.exe: $out"
    echo "$out" | grep -q "^PIO0: serial 410100" || fail "$name: list_boards.exe: $out"
done
echo "windows-zip: passed: the zips of hrxdll32 $version"
