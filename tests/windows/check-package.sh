#!/bin/bash
# Checks the Windows package as a user gets it: unpacked into a fresh folder
# with a fresh Wine prefix, varnel.exe starts and quits, and a batch run with
# the packaged 7z.exe (by the window's test program, put beside it) makes
# archives that 7zz reads back whole.
set -euo pipefail
package=$1
pair_tests=$2
here=$(cd "$(dirname "$0")" && pwd)
[ -f "$package" ] || { echo "FAIL: no package $package (scripts/test-windows makes it with cpack)" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT

unzip -q "$package" -d "$scratch/unpacked"
folder=$(echo "$scratch"/unpacked/*)
for file in varnel.exe 7z.exe README.txt licences/varnel.txt \
    licences/xz-utils.txt licences/libdeflate.txt licences/bzip2.txt licences/zlib.txt \
    licences/wxwidgets.txt licences/mingw-w64-runtime.txt licences/gcc-runtime.txt; do
    [ -s "$folder/$file" ] || { echo "FAIL: the package has no $file" >&2; exit 1; }
done

# The README is for Windows users: no Linux commands, no files the zip lacks.
for linux in ./scripts journalctl 'shutdown -P' apt-get /usr/ .png .md; do
    if grep -qF -- "$linux" "$folder/README.txt"; then
        echo "FAIL: the package's README.txt mentions $linux" >&2
        exit 1
    fi
done
for said in 'shutdown -a' command.txt 'shutdown -s -f -t 120' 'event log'; do
    grep -qF -- "$said" "$folder/README.txt" || { echo "FAIL: README.txt does not say $said" >&2; exit 1; }
done

export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
# A fresh prefix goes on setting itself up after wineboot returns; its
# server is kept up, and Wine's own services started, before anything is
# measured, as in the lane's own prefix.
wineboot --init >/dev/null 2>&1 || true
wineserver --wait || true
wineserver -p || true
wine cmd.exe /c exit </dev/null >/dev/null 2>&1 || true
"$here/check-window.sh" "$folder/varnel.exe"
cp "$pair_tests" "$folder/"
"$here/check-real-pair.sh" "$folder/$(basename "$pair_tests")"
