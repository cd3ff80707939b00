#!/bin/sh
# Makes a release of this tree into release/ (or --out DIR), with the project's version (the
# VERSION of project() in CMakeLists.txt) in every name:
# - the Debian packages: libhrxdll32-SOVERSION (the library), libhrxdll32-dev (headers,
#   pkg-config, CMake package, section-3 man pages), hrxdll32-tools (hrx, the simulator service,
#   man page, completion, systemd user unit), python3-hrxdll32 and hrxdll32-doc (the HTML
#   reference), with dpkg-buildpackage in build-release/debian/ from packaging/debian/, then
#   checked with lintian where it is installed (any warning or error fails the release);
# - hrxdll32-VERSION-windows-x86_64.zip and hrxdll32-VERSION-windows-i686.zip: the shipping DLL
#   in shipping/ and the simulated-boards DLL in simulated-boards-do-not-ship/, each with
#   hrx.exe, its import library and export list, and the headers; the README's Windows section
#   as README-Windows.txt; SHA256SUMS.txt of every file. They pack the four builds of
#   build-windows/ that scripts/windows-tests.sh makes, brought up to date first;
# - SHA256SUMS of the artifacts in the folder.
# It installs what it needs first (scripts/setup.sh --release). HRX_JOBS=N limits the build jobs.
# Usage: scripts/release.sh [--deb | --windows] [--out DIR]      (default: both, into release/)
set -eu
cd "$(dirname "$0")/.."
parts="deb windows"
out=release
while [ $# -gt 0 ]; do
    case $1 in
    --deb) parts=deb ;;
    --windows) parts=windows ;;
    --out)
        [ $# -ge 2 ] || { echo "release: --out needs a folder" >&2; exit 2; }
        out=$2
        shift
        ;;
    *) echo "usage: scripts/release.sh [--deb | --windows] [--out DIR]" >&2; exit 2 ;;
    esac
    shift
done
jobs=${HRX_JOBS:-$(nproc 2>/dev/null || echo 2)}
work="build-release"
scripts/setup.sh --release

version=$(sed -n 's/^project(hrxdll32 VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
if [ -z "$version" ]; then
    echo "release: CMakeLists.txt gives no project(hrxdll32 VERSION ...)" >&2
    exit 1
fi
soversion=${version%%.*}
# The release's time, in the changelog and on the files in the zips: the last commit's, so
# that the same commit makes the same files.
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct 2>/dev/null || date +%s)}
export SOURCE_DATE_EPOCH
mkdir -p "$out" "$work"
case $out in
/*) ;;
*) out=$PWD/$out ;;
esac

# Runs a command with its output in LOG, printed when it fails.
logged() {
    log=$1
    shift
    if ! "$@" >"$log" 2>&1; then
        cat "$log"
        echo "release: failed: $* (log: $log)" >&2
        exit 1
    fi
}

# The sed expression that writes VALUE literally.
literal() { printf '%s' "$1" | sed 's/[\\|&]/\\&/g'; }

debian() {
    for tool in dpkg-buildpackage dh dh_python3; do
        if ! command -v "$tool" >/dev/null 2>&1; then
            echo "release: $tool is missing (scripts/setup.sh --release installs it)" >&2
            exit 1
        fi
    done
    maintainer="${DEBFULLNAME:-The hrxdll32 project} <${DEBEMAIL:-hrxdll32@example.org}>"
    date=$(date -u -R -d "@$SOURCE_DATE_EPOCH")
    year=$(date -u +%Y -d "@$SOURCE_DATE_EPOCH")
    folder=$PWD/$work/debian
    root=$folder/hrxdll32-$version
    rm -rf "$folder"
    # The package's source: the tree's files (those git keeps or would keep: no build output),
    # with debian/ made from packaging/debian/.
    mkdir -p "$root"
    git ls-files -z --cached --others --exclude-standard | xargs -0 cp -P --parents -t "$root"
    (cd packaging/debian && find . -type f) | sort | while read -r file; do
        target=$root/debian/$(printf '%s' "${file#./}" | sed "s/SOVERSION/$soversion/")
        mkdir -p "$(dirname "$target")"
        sed -e "s|@VERSION@|$version|g" -e "s|@SOVERSION@|$soversion|g" \
            -e "s|@MAINTAINER@|$(literal "$maintainer")|g" -e "s|@DATE@|$date|g" \
            -e "s|@YEAR@|$year|g" "packaging/debian/$file" >"$target"
        chmod --reference="packaging/debian/$file" "$target"
    done
    echo "release: Debian packages of hrxdll32 $version (log: $folder/build.log)"
    (cd "$root" && logged "$folder/build.log" dpkg-buildpackage -b -us -uc -j"$jobs")
    if command -v lintian >/dev/null 2>&1; then
        echo "release: lintian"
        logged "$folder/lintian.log" lintian --fail-on error,warning --display-info \
            "$folder/hrxdll32_${version}_$(dpkg --print-architecture).changes"
        cat "$folder/lintian.log"
    else
        echo "release: lintian is not installed: the packages are not checked"
    fi
    rm -f "$out"/*.deb
    for package in "$folder"/*.deb; do
        cp "$package" "$out/"
    done
}

# windows_folder BUILD DESTINATION ARCH [HEADER...]: what a program for one form of the DLL
# needs, from one build folder: bin/ (the DLL and hrx.exe, without their debug information),
# lib/ (the import library and the export list), include/ (the headers).
windows_folder() {
    build=$1 destination=$2 arch=$3
    shift 3
    mkdir -p "$destination/bin" "$destination/lib" "$destination/include"
    for program in hrxdll32.dll hrx.exe; do
        "$arch-w64-mingw32-strip" --strip-all -o "$destination/bin/$program" "$build/bin/$program"
    done
    cp "$build/lib/libhrxdll32.dll.a" "$build/lib/hrxdll32.def" "$destination/lib/"
    cp include/hrxdll32.h include/hrxioctl.h "$@" "$destination/include/"
}

windows() {
    echo "release: the Windows builds (log: $work/windows-build.log)"
    logged "$work/windows-build.log" scripts/windows-tests.sh --build-only build-windows
    rm -f "$out"/hrxdll32-*-windows-*.zip
    for arch in x86_64 i686; do
        name=hrxdll32-$version-windows-$arch
        stage=$work/windows/$name
        rm -rf "$stage"
        mkdir -p "$stage"
        windows_folder "build-windows/$arch" "$stage/shipping" "$arch"
        windows_folder "build-windows/$arch-simulated-boards" \
            "$stage/simulated-boards-do-not-ship" "$arch" include/hrxsim.h
        # The README's section on Windows, with Windows' line ends.
        awk '/^## The Windows build/ { on = 1 } on && /^## / && !/^## The Windows build/ { exit }
             on { printf "%s\r\n", $0 }' README.md >"$stage/README-Windows.txt"
        [ -s "$stage/README-Windows.txt" ] ||
            { echo "release: README.md has no section '## The Windows build'" >&2; exit 1; }
        (
            cd "$stage"
            files=$(find . -type f | sed 's|^\./||' | LC_ALL=C sort)
            # shellcheck disable=SC2086
            sha256sum $files >SHA256SUMS.txt
        )
        # The same files make the same zip: one time on every file, a fixed order, no extra
        # fields.
        find "$stage" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
        (cd "$work/windows" && find "$name" | LC_ALL=C sort | TZ=UTC zip -qX -@ "$out/$name.zip")
        echo "release: $out/$name.zip"
    done
}

for part in $parts; do
    case $part in
    deb) debian ;;
    windows) windows ;;
    esac
done
(
    cd "$out"
    rm -f SHA256SUMS
    artifacts=$(find . -maxdepth 1 -type f \( -name '*.deb' -o -name '*.zip' \) |
        sed 's|^\./||' | LC_ALL=C sort)
    # shellcheck disable=SC2086
    [ -z "$artifacts" ] || sha256sum $artifacts >SHA256SUMS
)
echo "release: hrxdll32 $version in $out:"
(cd "$out" && ls -l)
