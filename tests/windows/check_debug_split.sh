#!/bin/sh
# The shipped hrxdll32.dll carries no debug information: that lies in DLL.debug beside it, which
# the DLL names in its debug link, and the DLL is little more than its code and data.
# Usage: check_debug_split.sh OBJDUMP DLL
set -eu
export LC_ALL=C
objdump=$1
dll=$2
sections() { "$objdump" -h "$1" | awk '$1 ~ /^[0-9]+$/ {print $2, $3}'; }
status=0
if sections "$dll" | grep -q '^\.debug_'; then
    echo "debug sections in $dll: $(sections "$dll" | grep '^\.debug_' | cut -d' ' -f1 | tr '\n' ' ')"
    status=1
fi
if ! sections "$dll" | grep -q '^\.gnu_debuglink '; then
    echo "no debug link in $dll"
    status=1
fi
if [ ! -f "$dll.debug" ] || ! sections "$dll.debug" | grep -q '^\.debug_info '; then
    echo "no debug information in $dll.debug"
    status=1
fi
# What the DLL's sections hold, against the size of the file (headers and alignment aside).
held=0
for size in $(sections "$dll" | cut -d' ' -f2); do held=$((held + 0x$size)); done
file=$(wc -c <"$dll")
if [ "$file" -gt $((held + 16384)) ]; then
    echo "$dll is $file bytes, its sections $held"
    status=1
fi
[ "$status" -eq 0 ] && echo "$dll: $file bytes, sections $held bytes; debug information in $(basename "$dll").debug"
exit "$status"
