#!/bin/bash
# Adding to and replacing in a 7zz-made solid 7z of 50,000 small files, ours
# against Debian's 7zz, each on its own copy of the archive: (a) a new 9-byte
# file added, (b) one file inside the solid block replaced by 9 bytes. Three
# kinds of small files: one-line notes, text of 20 to 400 bytes, and noise
# of 100 to 1,000 bytes. Prints the sizes, the ratio ours/7zz, the times
# beside a copy of the archive, and checks every result with `7zz t` and by
# extracting it with 7zz and comparing it with the files.
# Usage: bench/small-files-update-vs-7zz.sh [build folder]
# (VARNEL_BENCH_FILES sets how many files).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" 2>/dev/null && pwd) || build=${1:-$root/build/release}
ours="$build/bin/7z.exe"
[ -x "$ours" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "needs Debian's 7zip package (7zz)" >&2; exit 1; }
files=${VARNEL_BENCH_FILES:-50000}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

run() {
    echo "+ $*" >>"$work/commands"
    "$@" >/dev/null
}
seconds() {
    local start end
    start=$(date +%s.%N)
    run "$@" || { echo "failed: $*" >&2; exit 1; }
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }'
}
# Tests the archive and extracts it, which must give the files exactly.
verify() {
    run 7zz t "$1" || { echo "7zz t failed on $1" >&2; exit 1; }
    rm -rf "$work/out"
    run 7zz x -y -o"$work/out" "$1"
    diff -r "$work/files" "$work/out" >/dev/null || { echo "$1 does not extract to the files" >&2; exit 1; }
}

# Writes the files of one kind into $work/files.
make_files() {
    rm -rf "$work/files"
    python3 - "$work/files" "$files" "$1" <<'PY'
import os, random, sys
folder, count, kind = sys.argv[1], int(sys.argv[2]), sys.argv[3]
os.makedirs(folder)
random.seed(11)
words = [''.join(random.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(random.randint(2, 9)))
         for _ in range(3000)]
for i in range(count):
    if kind == 'notes':
        data = f'note {i}: {random.choice(words)} {random.choice(words)}\n'.encode()
    elif kind == 'text':
        size = random.randint(20, 400)
        text = ''
        while len(text) < size:
            text += ' '.join(random.choices(words, k=random.randint(3, 10))) + '\n'
        data = text[:size].encode()
    else:
        data = random.randbytes(random.randint(100, 1000))
    with open(os.path.join(folder, f'file{i:05}.txt'), 'wb') as out:
        out.write(data)
PY
}

row() {
    local label=$1 name=$2
    cp "$work/base.7z" "$work/ours.7z"
    cp "$work/base.7z" "$work/theirs.7z"
    local o t c
    o=$(seconds "$ours" a "$work/ours.7z" -mx5 -m0=LZMA2 -t7z "$work/files/$name")
    t=$(cd "$work/files" && seconds 7zz a -mx5 "$work/theirs.7z" "$name")
    c=$(seconds cp "$work/base.7z" "$work/copy.7z")
    verify "$work/ours.7z"
    verify "$work/theirs.7z"
    local os ts
    os=$(stat -c %s "$work/ours.7z")
    ts=$(stat -c %s "$work/theirs.7z")
    printf '%-34s %10d %10d %7.4f %8.3f %8.3f %8.3f\n' "$label" "$os" "$ts" \
        "$(awk -v a="$os" -v b="$ts" 'BEGIN { printf "%.4f", a / b }')" "$o" "$t" "$c"
}

echo "$files small files of each kind in one solid 7z made by 7zz -mx5; $(nproc) cores"
printf '%-34s %10s %10s %7s %8s %8s %8s\n' case "ours B" "7zz B" ratio "ours s" "7zz s" "copy s"
for kind in notes text noise; do
    make_files "$kind"
    rm -f "$work/base.7z"
    (cd "$work/files" && run 7zz a -mx5 -ms=on "$work/base.7z" .)
    printf '%-34s %10d\n' "$kind: the archive before" "$(stat -c %s "$work/base.7z")"
    printf '9 bytes\n' >"$work/files/added.txt"
    row "$kind: add a new 9-byte file" added.txt
    rm "$work/files/added.txt"
    replaced=$(printf 'file%05d.txt' $((files / 2)))
    printf '9 bytes\n' >"$work/files/$replaced"
    row "$kind: replace one in the block" "$replaced"
done

echo
echo "Every archive passed 7zz t and extracted to the files. Commands run:"
sed "s|$work|\$work|g" "$work/commands" | sort -u
