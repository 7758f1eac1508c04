#!/bin/bash
# What damaged 7z headers of a few KB cost, ours against Debian's 7zz: each
# archive's size, the exit code, the peak resident memory and the time of
# adding a 3-byte file to it (7zz: listing it). The packed headers declare
# millions of files, or folders, in a few KB of LZMA; one declares a count
# within what its names could hold but far fewer names. The last two carry
# enough bytes that do not pack for their headers to stay within 1024 times
# their packed size: one holds no names at all, the other is a consistent
# file list of 4 million empty folders, all but one of them with empty names,
# which is read and kept. The last, all-times, is as consistent: the same
# folders, each with a modification time, 40 MB of header in 50 KB.
# Usage: bench/damaged-headers.sh [build folder]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" && pwd)
ours="$build/bin/7z.exe"
[ -x "$ours" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "needs Debian's 7zip package (7zz)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time (Debian's time package)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
echo new >new.txt

python3 - <<'PY'
import lzma, random, struct, zlib
random.seed(3)

def number(value):
    return b'\xff' + struct.pack('<Q', value)

def archive(plain):
    options = {'id': lzma.FILTER_LZMA1, 'dict_size': 1 << 20, 'lc': 3, 'lp': 0, 'pb': 2}
    packed = lzma.compress(plain, format=lzma.FORMAT_RAW, filters=[options])
    properties = bytes([(2 * 5 + 0) * 9 + 3]) + struct.pack('<I', 1 << 20)
    header = (b'\x17\x06\x00\x01\x09' + number(len(packed)) + b'\x00\x07\x0b\x01\x00\x01\x23'
              b'\x03\x01\x01\x05' + properties + b'\x0c' + number(len(plain)) + b'\x00\x00')
    pointer = struct.pack('<QQI', len(packed), len(header), zlib.crc32(header))
    return (b'7z\xbc\xaf\x27\x1c\x00\x04' + struct.pack('<I', zlib.crc32(pointer)) + pointer +
            packed + header)

def files(count, padding):
    return b'\x01\x05' + number(count) + b'\x00' * padding

def folders(count, padding):
    return b'\x01\x04\x07\x0b' + number(count) + b'\x00' * padding

cases = {
    'files-8M': files(8_000_000, 8_000_000),
    'files-16M': files(16_000_000, 16_000_000),
    'files-32M': files(32_000_000, 32_000_000),
    'folders-8M': folders(8_000_000, 8_000_000),
    'no-names': files(16_000_000, 16_000_000) + random.randbytes(20_000),
    'empty-names': b'\x01\x05' + number(4_000_000) + b'\x0e' + number(500_000) +
                   b'\xff' * 500_000 + b'\x11' + number(8_012_001) + b'\x00' +
                   random.randbytes(12_000).replace(b'\x00', b'\x01') + b'\x00' * 8_000_000 +
                   b'\x00\x00',
    'all-times': b'\x01\x05' + number(4_000_000) + b'\x0e' + number(500_000) +
                 b'\xff' * 500_000 + b'\x11' + number(8_044_001) + b'\x00' +
                 random.randbytes(44_000).replace(b'\x00', b'\x01') + b'\x00' * 8_000_000 +
                 b'\x14' + number(32_000_002) + b'\x01\x00' +
                 struct.pack('<Q', 133_000_000_000_000_000) * 4_000_000 + b'\x00\x00',
    'names-short': b'\x01\x05' + number(1_000_000) + b'\x11' + number(2_000_001) + b'\x00' +
                   b'a\x00\x00\x00' * 500_000 + b'\x00\x00',
}
for name, plain in cases.items():
    with open(name + '.7z', 'wb') as out:
        out.write(archive(plain))
PY

printf '%-12s %7s  %-28s %-28s\n' archive bytes "ours: exit, peak, time" "7zz l: exit, peak, time"
measure() {
    local code=0
    /usr/bin/time -o "$work/time" -f '%M %e' "$@" >/dev/null 2>&1 || code=$?
    read -r kb seconds <<<"$(tail -n 1 "$work/time")"
    printf 'exit %d, %d MB, %s s' "$code" $((kb / 1024)) "$seconds"
}
for archive in files-8M files-16M files-32M folders-8M names-short no-names empty-names all-times; do
    cp "$archive.7z" old.7z
    printf '%-12s %7d  %-28s %-28s\n' "$archive" "$(stat -c %s "$archive.7z")" \
        "$(measure "$ours" a old.7z new.txt)" "$(measure 7zz l "$archive.7z")"
done
