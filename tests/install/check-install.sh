#!/bin/bash
# Installs the build into a scratch prefix and checks that a desktop would
# find the program, its archiver, its menu entry and its icon.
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
icon="$prefix/share/icons/hicolor/48x48/apps/varnel.png"
[ -f "$icon" ] || fail "icon missing"
[ "$(identify -format '%m %wx%h' "$icon")" = "PNG 48x48" ] || fail "icon is not a 48x48 PNG"
echo "installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
