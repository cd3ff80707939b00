#!/bin/sh
# hrxdll32.dll exports exactly the public functions, by their undecorated names, and imports from
# kernel32 and the C runtime alone. Usage: check_dll_exports.sh OBJDUMP DLL EXPORTS-LIST
set -eu
export LC_ALL=C
objdump=$1
dll=$2
expected=$3
table=$("$objdump" -p "$dll")

exports=$(printf '%s\n' "$table" |
    sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
missing=$(printf '%s\n' "$exports" | comm -13 - "$expected")
extra=$(printf '%s\n' "$exports" | comm -23 - "$expected")
status=0
if [ -n "$missing$extra" ]; then
    echo "missing exports: $missing"
    echo "unexpected exports: $extra"
    status=1
fi

imports=$(printf '%s\n' "$table" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'A-Z' 'a-z' | sort -u)
stray=$(printf '%s\n' "$imports" | grep -v -x -e kernel32.dll -e msvcrt.dll || true)
if [ -n "$stray" ]; then
    echo "imports beyond kernel32 and the C runtime: $stray"
    status=1
fi
[ "$status" -eq 0 ] && echo "exports: $(printf '%s\n' "$exports" | wc -l) functions; imports: $(echo $imports)"
exit "$status"
