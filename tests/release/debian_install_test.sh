#!/bin/sh
# Installs the Debian packages of a release as a user does (apt-get install ./PACKAGE.deb), uses
# them from outside any build tree with nothing pointing at a build (hrx list and hrx demo, a C
# program built with pkg-config and one with find_package, the Python package, the man pages,
# the completion, the systemd user unit and the service it starts), then removes them and checks
# that nothing of them is left.
# It is the machine's own apt and dpkg, in a view of the system of this test's own: /usr, /etc
# and /var are overlays in a mount namespace, so no other process (the tests running beside
# this one, other users) ever sees the packages, and everything the install and the removal
# changed is in the overlays' upper layers, which go when the test ends. It needs root.
# Usage: tests/release/debian_install_test.sh FOLDER     (FOLDER holds the release's .deb files)
set -eu
if [ "${HRX_PRIVATE_VIEW:-}" != 1 ]; then
    if [ $# -ne 1 ] || [ ! -d "$1" ]; then
        echo "usage: $0 FOLDER-WITH-THE-DEB-FILES" >&2
        exit 2
    fi
    if [ "$(id -u)" -ne 0 ]; then
        # apt-get and the mount namespace need root, which sudo gives as it does to setup.sh.
        command -v sudo >/dev/null 2>&1 && exec sudo sh "$0" "$@"
        echo "debian-install: needs root (apt-get, mount namespaces) or sudo" >&2
        exit 1
    fi
    source=$(cd "$(dirname "$0")/../.." && pwd)
    packages=$(cd "$1" && pwd)
    scratch=$(mktemp -d /tmp/hrx-debian-install.XXXXXX)
    status=0
    HRX_PRIVATE_VIEW=1 unshare --mount --propagation private \
        sh "$source/tests/release/debian_install_test.sh" "$packages" "$scratch" "$source" ||
        status=$?
    rm -rf "$scratch"
    exit "$status"
fi
packages=$1 scratch=$2 source=$3

fail() {
    echo "debian-install: FAILED: $*" >&2
    exit 1
}
# The service the unit starts, ended with the test whatever happens: left running, it would
# keep this view of the system alive.
service=""
trap '[ -z "$service" ] || kill "$service" 2>/dev/null || true' EXIT
step() { printf '\n== %s\n' "$*"; }
installed() { [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]; }

# The private view: a tmpfs for the layers, then /usr, /etc and /var as overlays on themselves.
# The system as it was stays in sight at $scratch/system (the root file system alone).
mount -t tmpfs -o mode=0700 hrx-install "$scratch" ||
    fail "cannot mount a tmpfs (no mount namespace?)"
mkdir "$scratch/system"
mount --bind -o ro / "$scratch/system" || fail "cannot bind / to $scratch/system"
for dir in usr etc var; do
    mkdir -p "$scratch/$dir/upper" "$scratch/$dir/work"
    layers="lowerdir=/$dir,upperdir=$scratch/$dir/upper,workdir=$scratch/$dir/work"
    mount -t overlay "hrx-$dir" -o "$layers" "/$dir" || fail "cannot lay an overlay over /$dir"
done

# A user's session outside the build tree: a home of its own, the system's PATH, no variable
# that points at a build, and a runtime folder of its own, so that no other simulator service
# is found.
home=$scratch/home
mkdir -p "$home/run"
chmod 0700 "$home/run"
cp "$packages"/*.deb "$home/"
cd "$home"
session="HOME=$home PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 XDG_RUNTIME_DIR=$home/run
DEBIAN_FRONTEND=noninteractive MANPAGER=cat PAGER=cat MANWIDTH=80"
# shellcheck disable=SC2086
in_session() { env -i $session "$@"; }

debs="" names=""
for deb in *.deb; do
    debs="$debs ./$deb"
    names="$names $(dpkg-deb -f "$deb" Package)"
done
# Every package has the project's version, and the library's package is named for its soname.
version=$(sed -n 's/^project(hrxdll32 VERSION \([0-9][0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
for deb in *.deb; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "$deb: not version $version"
done
[ -f "libhrxdll32-${version%%.*}_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "no libhrxdll32-${version%%.*} package of version $version"
for name in $names; do
    installed "$name" && fail "$name is installed here already: the test needs a system without it"
done

step "apt-get install$debs"
# shellcheck disable=SC2086
if ! in_session apt-get install -y -q --no-install-recommends $debs >apt-install.log 2>&1; then
    cat apt-install.log
    fail "apt-get install"
fi
tail -n 3 apt-install.log

step "hrx from the PATH, with the installed library"
[ "$(in_session sh -c 'command -v hrx')" = /usr/bin/hrx ] || fail "hrx is not /usr/bin/hrx"
in_session ldd /usr/bin/hrx >ldd.out
grep -Eq "libhrxdll32.so.1 => (/usr)?/lib/[^ ]*/libhrxdll32.so.1 " ldd.out ||
    fail "hrx does not load the system's libhrxdll32.so.1: $(cat ldd.out)"
in_session hrx --version | tee version.out
grep -q "$version" version.out || fail "hrx --version does not say $version"
in_session hrx list | tee list.out
for board in PIO0 DIO0 ADC0 WDT0 RLY0; do
    grep -q "$board" list.out || fail "hrx list shows no $board"
done
in_session hrx demo >demo.out 2>&1 || { cat demo.out; fail "hrx demo"; }
tail -n 3 demo.out

step "a C program with pkg-config"
[ "$(in_session pkg-config --modversion hrxdll32)" = "$version" ] ||
    fail "pkg-config: not version $version"
cp "$source/examples/digital_output.c" app.c
# shellcheck disable=SC2046
in_session cc -std=c99 -Wall -Werror app.c -o app $(in_session pkg-config --cflags --libs hrxdll32) ||
    fail "cc with pkg-config"
in_session ./app || fail "the program built with pkg-config"

step "a C program with find_package(hrxdll32)"
mkdir consumer
cp "$source/tests/package/consumer/CMakeLists.txt" consumer/
if ! { in_session cmake -S consumer -B consumer/build -DHRX_EXAMPLE="$home/app.c" &&
    in_session cmake --build consumer/build; } >cmake.log 2>&1; then
    cat cmake.log
    fail "find_package"
fi
grep -q "hrxdll32_DIR:PATH=/usr/lib/.*/cmake/hrxdll32" consumer/build/CMakeCache.txt ||
    fail "find_package found another hrxdll32: $(grep hrxdll32_DIR consumer/build/CMakeCache.txt)"
in_session consumer/build/consumer || fail "the program built with find_package"

step "python3 -c 'import hrxdll32; print(hrxdll32.boards())'"
in_session python3 -c 'import hrxdll32; print(hrxdll32.boards())' | tee python.out
grep -q "BoardInfo(kind=17, number=0, serial=410100" python.out ||
    fail "the Python package lists no PIO0"
in_session python3 -c 'import hrxdll32; print(hrxdll32.__version__, hrxdll32.library().path)' |
    tee python-library.out
grep -q "^$version /usr/lib/.*/libhrxdll32.so.1" python-library.out ||
    fail "the Python package is not version $version over the system's library"

step "man 1 hrx, man 3 HRXOpen, man 3 hrxsim"
for page in "1 hrx" "3 HRXOpen" "3 hrxsim"; do
    # shellcheck disable=SC2086
    in_session man -w $page | grep -q "^/usr/share/man/man${page%% *}/" || fail "man -w $page"
    # shellcheck disable=SC2086
    in_session man $page 2>/dev/null | grep -q "${page#* }" || fail "man $page shows nothing"
done

step "bash completion of hrx"
# As bash-completion loads it when hrx is first completed, then 'hrx li<TAB>'.
# shellcheck disable=SC2016
in_session bash -c '. /usr/share/bash-completion/bash_completion; _completion_loader hrx
    complete -p hrx && COMP_WORDS=(hrx li) COMP_CWORD=1 && _hrx && echo "${COMPREPLY[*]}"' |
    tee completion.out
grep -qx "list" completion.out || fail "bash-completion does not complete hrx li to hrx list"

step "the systemd user unit hrxsim.service"
unit=/usr/lib/systemd/user/hrxsim.service
[ -f "$unit" ] || fail "no $unit"
if command -v systemd-analyze >/dev/null 2>&1; then
    in_session systemd-analyze --user verify "$unit" || fail "systemd-analyze verify $unit"
else
    echo "(no systemd-analyze here: the unit's syntax is not checked)"
fi
# The service as the user manager starts it: the unit's ExecStart, from the runtime folder.
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
[ -n "$exec_start" ] || fail "$unit has no ExecStart"
# shellcheck disable=SC2086
env -i $session $exec_start >service.log 2>&1 &
service=$!
ready=0
for _ in $(seq 100); do
    if in_session hrx sim status >status.out 2>&1; then
        ready=1
        break
    fi
    sleep 0.1
done
if [ "$ready" != 1 ]; then
    cat service.log status.out
    fail "the unit's service ($exec_start) did not start"
fi
program=$(readlink "/proc/$service/exe" || true)
[ "$program" = /usr/libexec/hrxdll32/hrxsim-service ] ||
    fail "the unit's service runs '$program', not /usr/libexec/hrxdll32/hrxsim-service"
in_session hrx list | grep -q "simulator service" ||
    fail "hrx list does not use the service: $(in_session hrx list)"
in_session hrx sim stop || fail "hrx sim stop"
wait "$service" || fail "the service did not end cleanly: $(cat service.log)"
service=""

step "apt-get purge$names"
for name in $names; do
    dpkg-query -L "$name"
done | LC_ALL=C sort -u >installed-paths
# shellcheck disable=SC2086
if ! in_session apt-get purge -y -q $names >apt-purge.log 2>&1; then
    cat apt-purge.log
    fail "apt-get purge"
fi
tail -n 2 apt-purge.log
for name in $names; do
    installed "$name" && fail "$name is still installed"
done
# Nothing of the packages is left: none of their files, none of their folders that the system
# did not have, and in /usr, /etc and /var no file changed beyond what dpkg, apt, man-db and
# ldconfig keep of every install.
left=""
while read -r path; do
    if [ -d "$path" ]; then
        [ -d "$scratch/system$path" ] || left="$left $path/"
    elif [ -e "$path" ] || [ -L "$path" ]; then
        left="$left $path"
    fi
done <installed-paths
[ -z "$left" ] || fail "left behind:$left"
changed=$(cd "$scratch" && find usr/upper etc/upper var/upper ! -type d | sed 's|/upper/|/|' |
    grep -v -e '^etc/ld\.so\.cache$' -e '^var/lib/dpkg/' -e '^var/lib/apt/' \
        -e '^var/cache/' -e '^var/log/') || true
[ -z "$changed" ] || fail "the install and removal left these files:
$changed"
added=$(for layer in usr etc; do
    (cd "$scratch/$layer/upper" && find . -mindepth 1 -type d | sed "s|^\.|/$layer|")
done | while read -r folder; do [ -d "$scratch/system$folder" ] || echo "$folder"; done)
[ -z "$added" ] || fail "the install and removal left these folders:
$added"
echo "debian-install: passed:$names $version installed, used and removed"
