#!/bin/bash
# Runs the real pair under Wine (windows_pair_tests.exe, beside varnel's own
# 7z.exe), then checks every archive it made with Linux's 7zz: one entry of
# the file's own name, a passing test, and the file's bytes when extracted.
# The archiver's exit code alone proves nothing.
set -euo pipefail
program=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
VARNEL_PAIR_FOLDER=$(winepath -w "$scratch")
export VARNEL_PAIR_FOLDER
wine "$program"

failures=0
checked=0
for type in 7z zip; do
    for file in "$scratch/$type"/*; do
        case $file in *.7z | *.zip) continue ;; esac
        name=${file##*/}
        archive="${file%.*}.$type"
        if ! listing=$(7zz l -slt -ba "$archive" 2>&1) ||
            [ "$(printf '%s\n' "$listing" | sed -n 's/^Path = //p')" != "$name" ] ||
            ! 7zz t "$archive" >/dev/null 2>&1 ||
            ! cmp -s <(7zz x -so "$archive" "$name" 2>/dev/null) "$file"; then
            echo "FAILED: $archive does not hold exactly $name, whole" >&2
            printf '%s\n' "$listing" >&2
            failures=$((failures + 1))
        fi
        checked=$((checked + 1))
    done
done
echo "$checked archives checked with 7zz, $failures failed"
[ "$checked" -eq 14 ] && [ "$failures" -eq 0 ]
