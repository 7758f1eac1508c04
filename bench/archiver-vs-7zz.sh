#!/bin/bash
# Compares Varnel's 7z.exe with Debian's 7zz on the kinds of data users have.
# Every row archives each file of one kind in a process of its own, as the
# window does, with ours and then with 7zz, alternating, several times; then
# `7zz x` unpacks ours and 7zz's own archives the same way. It prints the
# medians and the medians of the pairs' ratios ours/7zz: time, size, the peak
# memory of the largest process, and the unpacking time. Every archive of
# ours is tested with `7zz t` and unpacked byte for byte once; a failure
# stops the run.
#
# Usage: bench/archiver-vs-7zz.sh [build folder]
#   VARNEL_BENCH_QUICK=1         smaller inputs, no 256 MB row
#   VARNEL_BENCH_KINDS="csv exe" only those kinds (all unless set)
#   VARNEL_BENCH_RUNS=N          pairs per row (3 unless set)
#   VARNEL_BENCH_ROWS="PPMd"     only the rows whose label matches this
#                                extended regular expression (all unless set)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/release}
ours="$build/bin/7z.exe"
make_data=$root/bench/make-bench-data.py
[ -x "$ours" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
# shellcheck source=../scripts/lib/packages.sh
. "$root/scripts/lib/packages.sh"
# shellcheck disable=SC2086,SC2154
varnel_install_packages $varnel_bench_packages

all_kinds="source words csv json logs exe media mix tiny text big batch small"
kinds=${VARNEL_BENCH_KINDS:-$all_kinds}
runs=${VARNEL_BENCH_RUNS:-3}
quick=${VARNEL_BENCH_QUICK:-}
row_pattern=${VARNEL_BENCH_ROWS:-}
scale=1
[ -z "$quick" ] || scale=0.1
for kind in $kinds; do
    case " $all_kinds " in *" $kind "*) ;; *) echo "unknown kind: $kind (kinds: $all_kinds)" >&2; exit 2 ;; esac
done
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "VARNEL_BENCH_RUNS must be a positive number: $runs" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
trap 'exit 130' INT TERM

fail() {
    echo "FAILED: $*" >&2
    exit 1
}

# Programs and libraries of the build and test packages, so that every
# Debian 12 machine that builds Varnel has them; the quick list is a part.
exe_list="/usr/bin/7zz /usr/bin/bash /usr/lib/x86_64-linux-gnu/libc.so.6
    /usr/lib/x86_64-linux-gnu/liblzma.so.5 /usr/lib/x86_64-linux-gnu/libX11.so.6"
[ -n "$quick" ] || exe_list="$exe_list /usr/bin/cmake /usr/bin/ninja /usr/bin/x86_64-linux-gnu-g++-12
    /usr/bin/perl /usr/lib/x86_64-linux-gnu/libstdc++.so.6 /usr/lib/x86_64-linux-gnu/libwx_baseu-3.2.so.0
    /usr/lib/x86_64-linux-gnu/libwx_gtk3u_core-3.2.so.0 /usr/lib/x86_64-linux-gnu/libglib-2.0.so.0
    /usr/lib/x86_64-linux-gnu/libcrypto.so.3"
source_list="/usr/include/linux"
[ -n "$quick" ] || source_list="/usr/include/c++/12 /usr/include/wx-3.2 $source_list"

# Copies the files of LIST that exist into FOLDER, naming the missing ones.
copy_present() {
    local folder=$1 path; shift
    mkdir -p "$folder"
    for path in "$@"; do
        if [ -e "$path" ]; then
            cp -L "$path" "$folder/"
        else
            echo "skipped, not on this machine: $path"
        fi
    done
}

prepare_source() {
    local present=() path
    for path in $source_list; do
        if [ -d "$path" ]; then present+=("${path#/}"); else echo "skipped, not on this machine: $path"; fi
    done
    [ ${#present[@]} -gt 0 ] || fail "no source folder found among: $source_list"
    mkdir -p "$1"
    # The same folders give the same bytes: no owners, times or order of the disk.
    tar -C / --sort=name --mtime=@0 --owner=0 --group=0 --numeric-owner -cf "$1/sources.tar" "${present[@]}"
}

# shellcheck disable=SC2086
prepare_exe() { copy_present "$1" $exe_list; }

# Photos with sensor-like noise, smooth drawings as PNG, and random bytes that
# stand for sound and video, which arrive compressed too.
prepare_media() {
    local folder=$1 photos=8 drawings=2 drawing_size=1200x900 noise=4000000 i
    [ -z "$quick" ] || { photos=1; drawings=1; drawing_size=600x450; noise=1000000; }
    mkdir -p "$folder"
    for ((i = 0; i < photos; i++)); do
        convert -seed $((10 + i)) -size 2400x1600 plasma:fractal -attenuate 0.4 +noise Gaussian \
            -quality 88 "$folder/photo$i.jpg"
    done
    for ((i = 0; i < drawings; i++)); do
        convert -seed $((30 + i)) -size "$drawing_size" plasma:fractal -blur 0x2 "$folder/drawing$i.png"
    done
    head -c "$noise" /dev/urandom > "$folder/random-bytes-as-sound.mp3"
}

prepare_mix() {
    local folder=$1
    python3 "$make_data" mix "$folder" "$scale"
    prepare_media "$work/mix-media" >/dev/null
    cp "$work"/mix-media/* "$folder/"
    local programs="/usr/bin/bash /usr/lib/x86_64-linux-gnu/liblzma.so.5"
    [ -n "$quick" ] || programs="$programs /usr/bin/7zz /usr/lib/x86_64-linux-gnu/libstdc++.so.6"
    # shellcheck disable=SC2086
    copy_present "$folder" $programs
}

prepare_kind() {
    local kind=$1 folder=$work/in/$1
    case $kind in
    source | exe | media | mix) "prepare_$kind" "$folder" ;;
    *) python3 "$make_data" "$kind" "$folder" "$scale" ;;
    esac
    [ -n "$(ls -A "$folder")" ] || fail "no input for $kind"
}

describe_kind() {
    case $1 in
    source) echo "source text: a tar of $source_list" ;;
    words) echo "text of words drawn at random from 400,000, so that repeats lie far apart" ;;
    csv) echo "CSV: ids, dates, names, cities, amounts" ;;
    json) echo "JSON: an array of records" ;;
    logs) echo "syslog-like lines: timestamps, hosts, services, repeated messages" ;;
    exe) echo "executables and shared libraries of this machine, one archive each" ;;
    media) echo "JPEG photos, PNG drawings, random bytes standing for sound" ;;
    mix) echo "a home folder: notes, CSV, JSON, logs, settings, binary state, downloads, photos, programs" ;;
    tiny) echo "files under 4 KB: notes, CSV rows, JSON, settings, binary" ;;
    text | big) echo "text from 20,000 words" ;;
    batch) echo "the typical batch: files of 1-8 MB, text and text mixed with binary" ;;
    small) echo "small text files of 50-2,000 bytes" ;;
    esac
}

# The rows of each kind: a name and its switches, "label|ours' switches|7zz's extra switches".
rows_of_kind() {
    local full="7z LZMA2 -mx1|-mx1 -m0=LZMA2 -t7z|
7z LZMA2 -mx5|-mx5 -m0=LZMA2 -t7z|
7z LZMA2 -mx9|-mx9 -m0=LZMA2 -t7z|
zip Deflate -mx5|-mx5 -tzip -m0=Deflate|
7z PPMd -mx1|-mx1 -m0=PPMd -t7z|
7z PPMd -mx5|-mx5 -m0=PPMd -t7z|
7z PPMd -mx9|-mx9 -m0=PPMd -t7z|"
    case $1 in
    text) printf '%s\n' "7z LZMA2 -mx5|-mx5 -m0=LZMA2 -t7z|" "7z LZMA2 -mx5, 7zz -mmt1|-mx5 -m0=LZMA2 -t7z|-mmt1" ;;
    big) echo "7z LZMA2 -mx9|-mx9 -m0=LZMA2 -t7z|" ;;
    batch) printf '%s\n' "7z LZMA2 -mx5|-mx5 -m0=LZMA2 -t7z|" "7z LZMA2 -mx1|-mx1 -m0=LZMA2 -t7z|" ;;
    small) echo "7z LZMA2 -mx5|-mx5 -m0=LZMA2 -t7z|" ;;
    *) echo "$full" ;;
    esac
}

extension_of() { case $1 in *-tzip*) echo zip ;; *) echo 7z ;; esac; }

# Archives every input file of KIND into OUT, one process each; prints
# "seconds peak_kib total_bytes", the peak being the largest process's.
archive_kind() {
    local tool=$1 kind=$2 out=$3 ext=$4 switches=$5 start end peak=0 mem file
    rm -rf "$out"
    mkdir -p "$out"
    start=$(date +%s.%N)
    for file in "$work/in/$kind"/*; do
        # shellcheck disable=SC2086
        /usr/bin/time -f %M -o "$work/mem" "$tool" a "$out/${file##*/}.$ext" $switches "$file" \
            >"$work/log" 2>&1 || { cat "$work/log" >&2; fail "$tool a ... $switches $file"; }
        mem=$(tail -n 1 "$work/mem")
        [ "$mem" -le "$peak" ] || peak=$mem
    done
    end=$(date +%s.%N)
    echo "$(awk -v a="$start" -v b="$end" 'BEGIN { print b - a }') $peak $(cat "$out"/* | wc -c)"
}

# Unpacks every archive of FROM with 7zz, one process each, into DEST; prints seconds.
unpack_kind() {
    local from=$1 dest=$2 start end archive
    rm -rf "$dest"
    mkdir -p "$dest"
    start=$(date +%s.%N)
    for archive in "$from"/*; do
        7zz x -y -o"$dest/${archive##*/}.d" "$archive" >"$work/log" 2>&1 ||
            { cat "$work/log" >&2; fail "7zz x $archive"; }
    done
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { print b - a }'
}

# 7zz must find every archive of ours sound, and give back each input byte
# for byte under its own name, and nothing else.
check_ours() {
    local kind=$1 archives=$2 ext=$3 file name dest
    for file in "$work/in/$kind"/*; do
        name=${file##*/}
        7zz t "$archives/$name.$ext" >"$work/log" 2>&1 ||
            { cat "$work/log" >&2; fail "7zz t $archives/$name.$ext (from $file)"; }
        dest=$work/check
        rm -rf "$dest"
        7zz x -y -o"$dest" "$archives/$name.$ext" >"$work/log" 2>&1 ||
            { cat "$work/log" >&2; fail "7zz x $archives/$name.$ext"; }
        [ "$(ls -A "$dest")" = "$name" ] || fail "$archives/$name.$ext holds $(ls -A "$dest" | tr '\n' ' ')"
        cmp "$file" "$dest/$name" || fail "$archives/$name.$ext does not give back $file"
    done
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { printf "%.6f\n", (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

# Prints the median of column COLUMN of the pairs file, or of the ratios of
# column COLUMN to column COLUMN + 1.
median_of() { awk -v c="$2" '{ print $c }' "$1" | median; }
median_ratio() { awk -v c="$2" '{ print ($(c + 1) > 0 ? $c / $(c + 1) : 0) }' "$1" | median; }

print_header() {
    printf '%-44s %8s %8s %6s  %11s %11s %6s  %6s %6s %5s  %7s %7s %6s\n' case "ours s" "7zz s" ratio \
        "ours B" "7zz B" ratio "our MB" "7zz MB" ratio "x ours" "x 7zz" ratio
}

# The 256 MB row alone would take a quarter of the run with more.
pairs_of_kind() {
    if [ "$1" = big ] && [ "$runs" -gt 2 ]; then echo 2; else echo "$runs"; fi
}

run_row() {
    local kind=$1 label=$2 switches=$3 extra=$4 ext i count pairs=$work/pairs
    ext=$(extension_of "$switches")
    count=$(pairs_of_kind "$kind")
    [ "$count" = "$runs" ] || label="$label, $count pairs"
    : >"$pairs"
    for ((i = 1; i <= count; i++)); do
        local our_time our_mem our_size their_time their_mem their_size our_x their_x
        read -r our_time our_mem our_size < <(archive_kind "$ours" "$kind" "$work/ours" "$ext" "$switches")
        [ "$i" -gt 1 ] || check_ours "$kind" "$work/ours" "$ext"
        read -r their_time their_mem their_size < \
            <(archive_kind 7zz "$kind" "$work/theirs" "$ext" "$switches $extra")
        our_x=$(unpack_kind "$work/ours" "$work/x")
        their_x=$(unpack_kind "$work/theirs" "$work/x")
        echo "$our_time $their_time $our_size $their_size $our_mem $their_mem $our_x $their_x" >>"$pairs"
    done
    printf '%-44s %8.2f %8.2f %6.2f  %11.0f %11.0f %6.3f  %6.0f %6.0f %5.2f  %7.2f %7.2f %6.2f\n' "$kind: $label" \
        "$(median_of "$pairs" 1)" "$(median_of "$pairs" 2)" "$(median_ratio "$pairs" 1)" \
        "$(median_of "$pairs" 3)" "$(median_of "$pairs" 4)" "$(median_ratio "$pairs" 3)" \
        "$(median_of "$pairs" 5 | awk '{ print $1 / 1024 }')" "$(median_of "$pairs" 6 | awk '{ print $1 / 1024 }')" \
        "$(median_ratio "$pairs" 5)" \
        "$(median_of "$pairs" 7)" "$(median_of "$pairs" 8)" "$(median_ratio "$pairs" 7)"
}

print_commands() {
    echo "Commands, for each FILE of a kind, one process each in a shell loop, ours then 7zz, $runs pairs a row:"
    local label switches extra
    while IFS='|' read -r label switches extra; do
        echo "  $label:  $ours a OUT.$(extension_of "$switches") $switches FILE" \
            " against  7zz a OUT.$(extension_of "$switches") $switches${extra:+ $extra} FILE"
    done < <({ rows_of_kind csv; rows_of_kind text; } | sort -u -t'|' -k1,1)
    echo "  unpacking (x):  7zz x -y -oDIR ARCHIVE, for ours and for 7zz's own"
    echo "  check, once a row:  7zz t OURS; 7zz x -y -oDIR OURS; cmp FILE DIR/FILE"
}

main() {
    local start kind label switches extra
    start=$(date +%s)
    [ -z "$quick" ] || kinds=${kinds/big/}
    echo "$(nproc) cores seen; load average $(cut -d' ' -f1-3 /proc/loadavg);" \
        "${quick:+quick mode (inputs at a tenth), }7zz $(7zz | awk '/7-Zip/ { print $3; exit }')"
    print_commands
    echo "Inputs:"
    for kind in $kinds; do
        prepare_kind "$kind"
        printf '  %-7s %4d files %12d bytes  %s\n' "$kind" "$(ls "$work/in/$kind" | wc -l)" \
            "$(cat "$work/in/$kind"/* | wc -c)" "$(describe_kind "$kind")"
    done
    echo "Medians of $runs pairs; ratios are the medians of the pairs' ours/7zz. MB: the largest process's peak."
    print_header
    for kind in $kinds; do
        while IFS='|' read -r label switches extra; do
            [ -z "$row_pattern" ] || [[ $label =~ $row_pattern ]] || continue
            run_row "$kind" "$label" "$switches" "$extra"
        done < <(rows_of_kind "$kind")
    done
    echo "load average at the end $(cut -d' ' -f1-3 /proc/loadavg); $(($(date +%s) - start)) s in all"
}

main
