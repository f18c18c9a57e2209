#!/bin/sh
# Every program the build makes answers --help with its usage, exits 0 and
# does no work: each must finish at once, so none starts a run instead.
# Usage: help_test.sh PROGRAM...
set -eu
for program in "$@"; do
    out=$(timeout 20 "$program" --help 2>&1) || {
        echo "$program --help failed or ran on (status $?)"
        exit 1
    }
    if ! printf '%s\n' "$out" | grep -qiE "usage|This program contains tests"; then
        echo "$program --help printed no usage:"
        printf '%s\n' "$out" | head -5
        exit 1
    fi
done
echo "$# programs answer --help with their usage"
