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

# Names as they are: every entry of every archive in the folder of literal
# names holds the bytes of the file of its own name beside the archive.
literal=0
while IFS= read -r -d '' archive; do
    folder=$(dirname "$archive")
    listing=$(7zz l -slt -ba "$archive" 2>&1) || { echo "FAILED: 7zz cannot list $archive" >&2; failures=$((failures + 1)); continue; }
    entries=0
    while IFS= read -r name; do
        entries=$((entries + 1))
        if ! cmp -s <(7zz x -so "$archive" "$name" 2>/dev/null) "$folder/$name"; then
            echo "FAILED: the entry '$name' of $archive does not hold the bytes of '$folder/$name'" >&2
            failures=$((failures + 1))
        fi
    done < <(printf '%s\n' "$listing" | sed -n 's/^Path = //p')
    [ "$entries" -gt 0 ] || { echo "FAILED: $archive holds no entry" >&2; failures=$((failures + 1)); }
    literal=$((literal + 1))
done < <(find "$scratch/literal" -name '*.7z' -print0 2>/dev/null)
if ! 7zz l -ba "$scratch/literal/notes.7z" 2>/dev/null | grep -q ' notes\.$'; then
    echo "FAILED: notes.7z holds no entry 'notes.'" >&2
    failures=$((failures + 1))
fi
echo "$checked archives checked with 7zz, $literal of literal names, $failures failed"
[ "$checked" -eq 14 ] && [ "$literal" -eq 4 ] && [ "$failures" -eq 0 ]
