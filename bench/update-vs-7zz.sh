#!/bin/bash
# What adding to an existing archive costs, ours against Debian's 7zz: a
# 3-byte file added to an archive that holds 50 MB, beside the time to copy
# that archive; and the share of each new archive's time that its check
# takes, at every level. Usage: bench/update-vs-7zz.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
ours="$build/bin/7z.exe"
timer="$build/bin/check_timer"
[ -x "$ours" ] && [ -x "$timer" ] ||
    { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "needs Debian's 7zip package (7zz)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$work/text.txt" 50000000 <<'PY'
import random, sys
path, size = sys.argv[1], int(sys.argv[2])
random.seed(7)
words = [''.join(random.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(random.randint(2, 10)))
         for _ in range(20000)]
with open(path, 'w') as out:
    written = 0
    while written < size:
        block = '\n'.join(' '.join(random.choices(words, k=random.randint(4, 14)))
                          for _ in range(10000)) + '\n'
        block = block[:size - written]
        out.write(block)
        written += len(block)
PY
printf 'abc' > "$work/tiny.txt"

seconds() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "Adding a 3-byte file to an archive that holds 50,000,000 bytes of text; $(nproc) cores"
printf '%-28s %9s %9s %9s %7s\n' case "ours s" "7zz s" "copy s" ratio
for type in 7z zip; do
    "$ours" a "$work/base.$type" -t$type -mx5 "$work/text.txt" >/dev/null
    for run in 1 2 3 4 5; do
        cp "$work/base.$type" "$work/ours.$type"
        cp "$work/base.$type" "$work/theirs.$type"
        seconds "$ours" a "$work/ours.$type" -t$type -mx5 "$work/tiny.txt" >>"$work/ours-times"
        echo >>"$work/ours-times"
        seconds 7zz a "$work/theirs.$type" -t$type -mx5 "$work/tiny.txt" >>"$work/theirs-times"
        echo >>"$work/theirs-times"
        seconds cp "$work/base.$type" "$work/copy.$type" >>"$work/copy-times"
        echo >>"$work/copy-times"
    done
    o=$(median <"$work/ours-times") t=$(median <"$work/theirs-times") c=$(median <"$work/copy-times")
    rm -f "$work"/*-times
    printf '%-28s %9.3f %9.3f %9.3f %7.2f\n' "add 3 bytes to 50 MB $type" "$o" "$t" "$c" \
        "$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.3f", a / b }')"
done

echo
echo "The check of a new archive of 50,000,000 bytes of text, against the whole run"
printf '%-28s %9s %9s %7s\n' case "check s" "whole s" share
check_row() {
    local label=$1; shift
    rm -f "$work/checked."*
    local line
    line=$("$timer" a "$work/checked" "$@" "$work/text.txt" 2>&1 >/dev/null | tail -1)
    read -r _ check _ whole _ <<<"$line"
    printf '%-28s %9.3f %9.3f %6.1f%%\n' "$label" "$check" "$whole" \
        "$(awk -v a="$check" -v b="$whole" 'BEGIN { printf "%.1f", 100 * a / b }')"
}
for level in 1 5 7 9; do
    check_row "7z LZMA2 -mx$level" -t7z -m0=LZMA2 -mx$level
done
check_row "7z LZMA -mx5" -t7z -m0=LZMA -mx5
check_row "7z BZip2 -mx5" -t7z -m0=BZip2 -mx5
check_row "7z PPMd -mx5" -t7z -m0=PPMd -mx5
check_row "7z Copy" -t7z -mx0
for level in 1 5 9; do
    check_row "zip Deflate -mx$level" -tzip -mx$level
done
