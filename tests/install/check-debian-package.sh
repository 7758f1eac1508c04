#!/bin/bash
# Makes the Debian package of the build with cpack, unpacks it into a scratch
# root and checks what a Debian user gets: the name, the fields, the files,
# stripped programs that run, and a clean bill from lintian.
set -euo pipefail
build=$1
version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log" >&2; fail "cpack failed"; }
deb="$scratch/out/varnel_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$scratch/out")"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = varnel ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
for library in libwxgtk3.2 liblzma5 libdeflate0 libbz2-1.0 zlib1g; do
    field Depends | grep -q "\b$library\b" || fail "Depends lacks $library: $(field Depends)"
done
# The archiver has PPMd of its own.
! field Depends | grep -q libarchive || fail "Depends names libarchive: $(field Depends)"
[ "$(field Description | wc -l)" -ge 4 ] || fail "no extended description: $(field Description)"

root="$scratch/root"
dpkg-deb -x "$deb" "$root"
contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|' | sort)
expected="/usr/bin/varnel
/usr/lib/varnel/7z.exe
/usr/share/applications/varnel.desktop
/usr/share/doc/varnel/changelog.gz
/usr/share/doc/varnel/copyright
/usr/share/man/man1/varnel.1.gz
/usr/share/icons/hicolor/scalable/apps/varnel.svg"
for size in 16 22 24 32 48 64 128 256 512; do
    expected="$expected
/usr/share/icons/hicolor/${size}x${size}/apps/varnel.png"
done
while read -r path; do
    grep -qx "$path" <<<"$contents" || fail "$path is not in the package"
done <<<"$expected"
! grep -q '^/usr/bin/7z.exe$' <<<"$contents" || fail "7z.exe is in /usr/bin, on the PATH"
grep -q '^/usr/share/metainfo/.*\.metainfo\.xml$' <<<"$contents" || fail "no AppStream metainfo"

for program in usr/bin/varnel usr/lib/varnel/7z.exe; do
    ! readelf --section-headers "$root/$program" | grep -Eq '\.(symtab|debug_info)' ||
        fail "$program is not stripped"
done
zcat "$root/usr/share/doc/varnel/changelog.gz" | head -1 | grep -q "^varnel ($version) " ||
    fail "the changelog's newest entry is not $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
    "$root/usr/share/doc/varnel/copyright" || fail "copyright file is not machine-readable"

# The stripped archiver from the package still writes an archive that 7zz reads.
printf 'packaged archiver\n' >"$scratch/input.txt"
"$root/usr/lib/varnel/7z.exe" a "$scratch/input" -mx5 -m0=LZMA2 -t7z "$scratch/input.txt" >/dev/null ||
    fail "the packaged 7z.exe failed"
[ "$(7zz e -so "$scratch/input.7z" input.txt 2>/dev/null)" = "packaged archiver" ] ||
    fail "7zz does not read back what the packaged 7z.exe wrote"

# lintian has nothing to say above its informational notes.
lintian --fail-on error,warning "$deb" >"$scratch/lintian.txt" 2>&1 ||
    { cat "$scratch/lintian.txt" >&2; fail "lintian rejects the package"; }
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes, $(wc -l <<<"$contents") entries, lintian clean"
