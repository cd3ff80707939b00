#!/bin/sh
# The shared library exports the public functions (HRX..., and hrxsim_... for the simulated
# boards) and nothing else: no C++ internals.
set -eu
export LC_ALL=C
library=$1
expected=$2
symbols=$(nm -D --defined-only "$library" | awk '$2 ~ /^[TtWwDdBbRrVviu]$/ {print $3}' | sed 's/@.*//' | sort -u)
stray=$(printf '%s\n' "$symbols" | grep -v -E '^(HRX[A-Za-z0-9]+|hrxsim_[a-z0-9_]+)$' || true)
if [ -n "$stray" ]; then
    echo "exported beyond the public functions:"; printf '%s\n' "$stray"; exit 1
fi
missing=$(printf '%s\n' "$symbols" | grep '^HRX' | comm -13 - "$expected")
extra=$(printf '%s\n' "$symbols" | grep '^HRX' | comm -23 - "$expected")
if [ -n "$missing$extra" ]; then
    echo "missing: $missing"; echo "unexpected: $extra"; exit 1
fi
echo "exports: $(printf '%s\n' "$symbols" | grep -c '^HRX') public functions, nothing else"
