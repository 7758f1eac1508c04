#!/bin/bash
# Makes the fuzz targets' seed corpus in OUT (one folder per target): small
# archives written by 7zz, Python's zipfile, Info-ZIP zip and bsdtar with
# every method and feature that is cheap to make, and raw streams for the
# stream decoders in the layout that target reads. Seeds stay a few KB each.
#   tests/fuzz/make-seeds.sh OUT
set -euo pipefail
[ $# -eq 1 ] || {
    echo "usage: $0 OUT" >&2
    exit 2
}
out=$(realpath -m -- "$1")
mkdir -p -- "$out"/sevenzip-reader "$out"/zip-directory "$out"/stream-decoders "$out"/archive-update \
    "$out"/lzma-encoder
work=$(mktemp -d)
trap 'rm -rf -- "$work"' EXIT
cd "$work"

# The files the archives hold: text, a little binary, an empty file, a folder.
mkdir -p in/folder in/empty-folder
python3 - <<'PY'
import random
random.seed(7)
words = "precious data that must not vanish and every entry survives".split()
with open("in/notes.txt", "w") as f:
    f.write(" ".join(random.choice(words) for _ in range(300)) + "\n")
with open("in/folder/table.csv", "w") as f:
    for i in range(60):
        f.write(f"{i},{i * i},{i % 7}\n")
with open("in/program.bin", "wb") as f:
    f.write(bytes(random.randrange(256) if i % 5 else 0xE8 for i in range(1500)))
open("in/empty.txt", "w").close()
PY

seven() {
    local name=$1
    shift
    (cd in && 7zz a -bd -bso0 -bsp0 "$@" "$work/$name.7z" notes.txt folder empty.txt empty-folder >/dev/null)
    cp -- "$name.7z" "$out/sevenzip-reader/" && cp -- "$name.7z" "$out/archive-update/"
}
seven lzma2 -m0=LZMA2 -mx5
seven lzma -m0=LZMA -mx5
seven ppmd -m0=PPMd:o=6:mem=1m
seven bzip2 -m0=BZip2
seven deflate -m0=Deflate
seven copy -m0=Copy
seven solid-plain-header -m0=LZMA2 -ms=on -mhc=off
seven not-solid -m0=LZMA2 -ms=off
seven x86-filter -mf=BCJ -m0=LZMA
seven x86-filter-ppmd -mf=BCJ -m0=PPMd:o=6:mem=1m
seven arm64-filter-bzip2 -mf=ARM64 -m0=BZip2
seven delta-filter -mf=Delta:4 -m0=LZMA2
seven encrypted-data -m0=LZMA2 -pfuzz
seven encrypted-header -m0=LZMA2 -pfuzz -mhe=on
# BCJ2's four streams, behind each kind of coder for the main one.
(cd in && 7zz a -bd -bso0 -bsp0 -mx9 -mf=BCJ2 -ms=on "$work/bcj2.7z" program.bin notes.txt >/dev/null)
(cd in && 7zz a -bd -bso0 -bsp0 -mx9 -mf=BCJ2 -m0=PPMd:o=6:mem=1m "$work/bcj2-ppmd.7z" program.bin >/dev/null)
(cd in && 7zz a -bd -bso0 -bsp0 -m0=LZMA2 "$work/one-empty.7z" empty.txt >/dev/null)
(cd in && 7zz a -bd -bso0 -bsp0 -m0=LZMA2 "$work/only-folder.7z" empty-folder >/dev/null)
(cd in && bsdtar --format 7zip -cf "$work/bsdtar.7z" notes.txt empty.txt folder)
cp -- one-empty.7z only-folder.7z bsdtar.7z bcj2.7z bcj2-ppmd.7z "$out/sevenzip-reader/"
cp -- one-empty.7z only-folder.7z bsdtar.7z bcj2.7z bcj2-ppmd.7z "$out/archive-update/"

# Zip archives from each writer.
python3 - <<'PY'
import zipfile
data = open("in/notes.txt", "rb").read()
for name, method in [("stored", zipfile.ZIP_STORED), ("deflated", zipfile.ZIP_DEFLATED),
                     ("bzip2", zipfile.ZIP_BZIP2), ("lzma", zipfile.ZIP_LZMA)]:
    with zipfile.ZipFile(f"python-{name}.zip", "w", method) as z:
        z.writestr("notes.txt", data)
        z.writestr("folder/", b"")
        z.writestr("empty.txt", b"")
with zipfile.ZipFile("python-zip64.zip", "w", zipfile.ZIP_DEFLATED) as z:
    with z.open("notes.txt", "w", force_zip64=True) as f:
        f.write(data)
    z.comment = b"an archive comment"
with zipfile.ZipFile("python-empty.zip", "w") as z:
    pass
PY
(cd in && zip -q -r "$work/infozip.zip" notes.txt folder empty.txt)
(cd in && zip -q -0 "$work/infozip-stored.zip" notes.txt empty.txt)
(cd in && zip -q -P fuzz "$work/infozip-encrypted.zip" notes.txt)
# Written to a pipe, zip cannot seek back: every entry gets a data descriptor.
(cd in && zip -q -r - notes.txt empty.txt | cat >"$work/infozip-descriptors.zip")
(cd in && bsdtar --format zip -cf "$work/bsdtar.zip" notes.txt folder empty.txt)
(cd in && bsdtar --format zip --options zip:compression=store -cf "$work/bsdtar-stored.zip" notes.txt)
(cd in && 7zz a -bd -bso0 -bsp0 -tzip "$work/7zz.zip" notes.txt folder empty.txt >/dev/null)
for zip in *.zip; do
    cp -- "$zip" "$out/zip-directory/" && cp -- "$zip" "$out/archive-update/"
done

# Raw streams: [decoder][filter][delta distance][size, 3 bytes LE][properties][packed].
python3 - "$out/stream-decoders" <<'PY'
import bz2, lzma, os, struct, subprocess, sys, zlib
out = sys.argv[1]
text = open("in/notes.txt", "rb").read()
binary = open("in/program.bin", "rb").read()

def seed(name, decoder, content, properties, packed, filter_choice=0, delta=0):
    head = bytes([decoder, filter_choice, delta]) + struct.pack("<I", len(content))[:3]
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + properties + packed)

def lzma1(content):
    packed = lzma.compress(content, format=lzma.FORMAT_RAW,
                           filters=[{"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16}])
    props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA1, "dict_size": 1 << 16})
    return props, packed

def lzma2(content, filters=()):
    chain = list(filters) + [{"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16}]
    packed = lzma.compress(content, format=lzma.FORMAT_RAW, filters=chain)
    props = lzma._encode_filter_properties({"id": lzma.FILTER_LZMA2, "dict_size": 1 << 16})
    return props, packed

for name, content in [("text", text), ("binary", binary), ("empty", b"")]:
    seed(f"copy-{name}", 0, content, b"", content)
    seed(f"lzma-{name}", 1, content, *lzma1(content))
    seed(f"lzma2-{name}", 2, content, *lzma2(content))
    seed(f"bzip2-{name}", 3, content, b"", bz2.compress(content, 1))
    deflater = zlib.compressobj(6, zlib.DEFLATED, -15)
    deflated = deflater.compress(content) + deflater.flush()
    seed(f"deflate-{name}", 4, content, b"", deflated)
    seed(f"deflate-pieces-{name}", 6, content, b"", deflated)
    seed(f"lzma2-pieces-{name}", 7, content, *lzma2(content))
seed("lzma2-x86", 2, binary, *lzma2(binary, [{"id": lzma.FILTER_X86}]), filter_choice=1)
seed("lzma2-delta", 2, binary,
     *lzma2(binary, [{"id": lzma.FILTER_DELTA, "dist": 4}]), filter_choice=8, delta=3)

# PPMd has no Python coder: its packed stream is cut out of a one-file 7z
# with a plain header, where it starts right after the signature header.
subprocess.run(["7zz", "a", "-bd", "-bso0", "-bsp0", "-m0=PPMd:o=6:mem=1m", "-mhc=off",
                "ppmd-one.7z", "in/notes.txt"], check=True, stdout=subprocess.DEVNULL)
listing = subprocess.run(["7zz", "l", "-slt", "ppmd-one.7z"], check=True,
                         capture_output=True, text=True).stdout
packed_size = int([line for line in listing.splitlines()
                   if line.startswith("Packed Size = ")][-1].split(" = ")[1])
archive = open("ppmd-one.7z", "rb").read()
seed("ppmd-text", 5, text, bytes([6]) + struct.pack("<I", 1 << 20), archive[32:32 + packed_size])
PY
# The encoder's inputs (LzmaEncoderFuzz.cpp): settings, cuts, then the
# content or a recipe that grows it.
python3 - "$out/lzma-encoder" <<'PY'
import os, sys
out = sys.argv[1]
text = open("in/notes.txt", "rb").read()
binary = open("in/program.bin", "rb").read()

def seed(name, settings, shape, shares, body):
    head = bytes([settings, shape]) + b"".join(s.to_bytes(2, "big") for s in shares)
    with open(os.path.join(out, name), "wb") as f:
        f.write(head + body)

seed("text-whole", 0, 0, [], text)
seed("text-three-cuts-level2", 7, 3, [9000, 30001, 50000], text)
seed("binary-level3-small-dictionary", 2, 1, [40000], binary)
# A literal run, copies from 5 and 300 back, a run of 64 << 10 zeros,
# then doublings: long matches, runs past a packet's 2 MiB.
seed("grown-runs-and-doublings", 6, 8 | 2, [20000, 45000],
     bytes([0x0F]) + b"0123456789abcdef" + bytes([0x47, 0x00, 0x04, 0x7F, 0x01, 0x2B])
     + bytes([0xBF, 0x00, 0x0A]) + bytes([0xC0] * 5))
# The optimal parse of levels 4-9: 0x80 and the level's remainder by 6.
seed("optimal-text-whole-level5", 0x80 | 13, 0, [], text)
seed("optimal-text-two-cuts-level9", 0x80 | 11, 2, [12000, 40000], text)
seed("optimal-binary-level7-small-dictionary", 0x80 | 3, 1, [30000], binary)
seed("optimal-grown-runs-level6", 0x80 | 14, 8 | 1, [30000],
     bytes([0x0F]) + b"0123456789abcdef" + bytes([0x47, 0x00, 0x04, 0x7F, 0x01, 0x2B])
     + bytes([0xBF, 0x00, 0x0A]) + bytes([0xC0] * 4))
PY
echo "seeds in $out: $(find "$out" -type f | wc -l) files, $(du -sh "$out" | cut -f1)"
