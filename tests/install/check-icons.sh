#!/bin/bash
# Draws the icon again and checks that every committed form of it (the
# program's XPM, the Windows .ico, the desktop's PNGs and SVG) is what the
# drawing gives, so that no size is left behind when the drawing changes.
set -euo pipefail
source_dir=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 "$source_dir/scripts/draw-icon.py" "$scratch"
status=0
while read -r drawn; do
    committed="$source_dir/resources/${drawn#"$scratch"/}"
    if ! cmp -s "$drawn" "$committed"; then
        echo "FAIL: ${committed#"$source_dir"/} is not what scripts/draw-icon.py draws" >&2
        status=1
    fi
done < <(find "$scratch" -type f | sort)
extra=$(cd "$source_dir/resources" && find icons -type f | while read -r f; do
    [ -f "$scratch/$f" ] || echo "$f"
done)
[ -z "$extra" ] || { echo "FAIL: icons no longer drawn: $extra" >&2; status=1; }
[ $status -eq 0 ] && echo "$(find "$scratch" -type f | wc -l) icon files match the drawing"
exit $status
