#!/bin/bash
# Installs the build into a scratch prefix and checks that a desktop would
# find the program, its archiver, its menu entry, its icons and its manual.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null

fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/varnel" ] || fail "bin/varnel missing"
# Other archivers called 7z.exe must not be shadowed on everybody's PATH.
[ -x "$prefix/lib/varnel/7z.exe" ] || fail "lib/varnel/7z.exe missing"
[ ! -e "$prefix/bin/7z.exe" ] || fail "7z.exe is installed in bin, on the PATH"

desktop="$prefix/share/applications/varnel.desktop"
[ -f "$desktop" ] || fail "desktop entry missing"
desktop-file-validate "$desktop" || fail "desktop entry does not validate"
grep -qx 'Exec=varnel' "$desktop" || fail "desktop entry does not start varnel"
grep -qx 'Icon=varnel' "$desktop" || fail "desktop entry names another icon"

for size in 16 22 24 32 48 64 128 256 512; do
    icon="$prefix/share/icons/hicolor/${size}x${size}/apps/varnel.png"
    [ -f "$icon" ] || fail "${size}x${size} icon missing"
    [ "$(identify -format '%m %wx%h' "$icon")" = "PNG ${size}x${size}" ] ||
        fail "$icon is not a ${size}x${size} PNG"
done
svg="$prefix/share/icons/hicolor/scalable/apps/varnel.svg"
python3 -c 'import sys, xml.etree.ElementTree as tree
root = tree.parse(sys.argv[1]).getroot()
sys.exit(root.tag != "{http://www.w3.org/2000/svg}svg" or len(root) == 0)' "$svg" ||
    fail "scalable icon is not an SVG drawing"

metainfo=$(find "$prefix/share/metainfo" -name '*.metainfo.xml')
[ -n "$metainfo" ] || fail "AppStream metainfo missing"
appstreamcli validate --no-net --pedantic "$metainfo" || fail "AppStream metainfo does not validate"
grep -q '<launchable type="desktop-id">varnel.desktop</launchable>' "$metainfo" ||
    fail "metainfo does not launch the desktop entry"

manual="$prefix/share/man/man1/varnel.1.gz"
[ -f "$manual" ] || fail "manual page missing"
warnings=$(zcat "$manual" | LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l - 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "manual page: $warnings"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
