#!/bin/bash
# Compares Varnel's 7z.exe with Debian's 7zz on the same inputs and switches,
# one row per case: wall time, output size and peak memory of each, and the
# ratios ours/7zz. Usage: bench/archiver-vs-7zz.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
ours="$build/bin/7z.exe"
[ -x "$ours" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "needs Debian's 7zip package (7zz)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Text-like input: a fixed word list in a pseudo-random order, so every run sees the same bytes.
make_text() {
    python3 - "$1" "$2" "$3" <<'PY'
import random, sys
path, size, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
random.seed(7)
words = [''.join(random.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(random.randint(2, 10)))
         for _ in range(20000)]
random.seed(seed)
with open(path, 'w') as out:
    written = 0
    while written < size:
        lines = []
        for _ in range(10000):
            lines.append(' '.join(random.choices(words, k=random.randint(4, 14))))
        block = '\n'.join(lines) + '\n'
        block = block[:size - written]
        out.write(block)
        written += len(block)
PY
}
make_text "$work/text.txt" 50000000 1
head -c 10000000 /dev/urandom > "$work/random.bin"
if [ -z "${VARNEL_BENCH_QUICK:-}" ]; then
    make_text "$work/big.txt" 256000000 2
fi
mkdir "$work/small"
python3 - "$work/small" <<'PY'
import os, random, sys
random.seed(3)
for i in range(2000):
    with open(os.path.join(sys.argv[1], f'file{i:04}.txt'), 'w') as f:
        f.write(''.join(random.choice('abcdefgh \n') for _ in range(random.randint(50, 2000))))
PY

# The typical batch: 40 files of 1-8 MB, half text, half text mixed with
# binary records and stretches of noise.
mkdir "$work/batch"
python3 - "$work/batch" <<'PY'
import os, random, struct, sys
folder = sys.argv[1]
random.seed(7)
words = [''.join(random.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(random.randint(2, 10)))
         for _ in range(20000)]
def text(rng, size):
    out, n = [], 0
    while n < size:
        line = ' '.join(rng.choices(words, k=rng.randint(4, 14))) + '\n'
        out.append(line)
        n += len(line)
    return ''.join(out).encode()[:size]
def binary(rng, size):
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.3:
            out += rng.randbytes(rng.randint(4096, 65536))
        else:
            base = rng.randint(0, 1 << 20)
            for i in range(rng.randint(256, 4096)):
                out += struct.pack('<IHhf', base + i * 16, rng.randint(0, 300), rng.randint(-50, 50),
                                   rng.random() * 100)
    return bytes(out[:size])
for i in range(40):
    rng = random.Random(100 + i)
    size = rng.randint(1_000_000, 8_000_000)
    if i % 2 == 0:
        data, name = text(rng, size), f'text{i:02}.txt'
    else:
        parts, n = [], 0
        while n < size:
            piece = text(rng, 300_000) if rng.random() < 0.67 else binary(rng, 150_000)
            parts.append(piece)
            n += len(piece)
        data, name = b''.join(parts)[:size], f'mixed{i:02}.bin'
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)
PY

# Runs a command, prints "seconds peak_kib".
measure() {
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; exit 1; }
    cat "$work/time"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }'; }

row() {
    local label=$1 input=$2 ext=$3; shift 3
    local switches=("$@")
    rm -f "$work/ours.$ext" "$work/theirs.$ext"
    read -r our_time our_mem < <(measure "$ours" a "$work/ours.$ext" "${switches[@]}" "$input")
    # shellcheck disable=SC2086
    read -r their_time their_mem < <(measure 7zz a "$work/theirs.$ext" "${switches[@]}" ${THEIRS_TOO:-} "$input")
    local our_size their_size
    our_size=$(stat -c %s "$work/ours.$ext")
    their_size=$(stat -c %s "$work/theirs.$ext")
    printf '%-34s %8.2f %8.2f %6.2f   %10d %10d %6.3f   %7d %7d\n' "$label" "$our_time" "$their_time" \
        "$(ratio "$our_time" "$their_time")" "$our_size" "$their_size" \
        "$(ratio "$our_size" "$their_size")" "$((our_mem / 1024))" "$((their_mem / 1024))"
}

# One archive per file of the batch, one process each; prints "seconds total_bytes".
batch_run() {
    local tool=$1 level=$2 tag=$3 start end
    rm -rf "$work/batch-$tag"
    mkdir "$work/batch-$tag"
    start=$(date +%s.%N)
    for f in "$work"/batch/*; do
        "$tool" a "$work/batch-$tag/$(basename "$f").7z" -mx"$level" -m0=LZMA2 -t7z "$f" >/dev/null 2>&1 ||
            { echo "failed: $tool on $f" >&2; exit 1; }
    done
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $(cat "$work/batch-$tag"/*.7z | wc -c)"
}

batch_row() {
    local level=$1 our_time our_size their_time their_size
    read -r our_time our_size < <(batch_run "$ours" "$level" ours)
    read -r their_time their_size < <(batch_run 7zz "$level" theirs)
    printf '%-34s %8.2f %8.2f %6.2f   %10d %10d %6.3f\n' "typical batch, 7z LZMA2 -mx$level" \
        "$our_time" "$their_time" "$(ratio "$our_time" "$their_time")" "$our_size" "$their_size" \
        "$(ratio "$our_size" "$their_size")"
}

small_files() {
    local tool=$1 ext=$2 start end
    start=$(date +%s.%N)
    for f in "$work"/small/*.txt; do
        "$tool" a "${f%.txt}-$3.$ext" -mx5 -m0=LZMA2 -t7z "$f" >/dev/null 2>&1
    done
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

big_input=" 256,000,000 bytes of text,"
[ -z "${VARNEL_BENCH_QUICK:-}" ] || big_input=
echo "Inputs: 50,000,000 bytes of text, 10,000,000 random bytes,$big_input" \
    "40 files of 1-8 MB ($(cat "$work"/batch/* | wc -c) bytes), 2,000 small files; $(nproc) cores"
echo "Each row: $ours a OUT SWITCHES INPUT against 7zz a OUT SWITCHES INPUT;" \
    "batches and small files: one such run per file, in a shell loop"
printf '%-34s %8s %8s %6s   %10s %10s %6s   %7s %7s\n' case "ours s" "7zz s" ratio \
    "ours B" "7zz B" ratio "our MB" "7zz MB"
for level in 1 5 7 9; do
    row "text 7z LZMA2 -mx$level" "$work/text.txt" 7z -mx$level -m0=LZMA2 -t7z
done
THEIRS_TOO=-mmt1 row "text 7z LZMA2 -mx5, 7zz -mmt1" "$work/text.txt" 7z -mx5 -m0=LZMA2 -t7z
for level in 1 5 7 9; do
    row "text 7z PPMd -mx$level" "$work/text.txt" 7z -mx$level -m0=PPMd -t7z
done
for level in 1 5 7 9; do
    row "text zip Deflate -mx$level" "$work/text.txt" zip -mx$level -tzip
done
batch_row 5
batch_row 1
row "random 7z LZMA2 -mx5" "$work/random.bin" 7z -mx5 -m0=LZMA2 -t7z
row "random zip -mx5" "$work/random.bin" zip -mx5 -tzip
if [ -z "${VARNEL_BENCH_QUICK:-}" ]; then
    row "256 MB text 7z LZMA2 -mx9" "$work/big.txt" 7z -mx9 -m0=LZMA2 -t7z
fi

ours_small=$(small_files "$ours" 7z ours)
theirs_small=$(small_files 7zz 7z theirs)
printf '%-34s %8.2f %8.2f %6.2f   (%.1f ms and %.1f ms per file)\n' "2,000 small files, one process each" \
    "$ours_small" "$theirs_small" "$(ratio "$ours_small" "$theirs_small")" \
    "$(ratio "$ours_small" 2)" "$(ratio "$theirs_small" 2)"
