#!/bin/bash
# Prints how long the Windows 7z.exe (under Wine) takes against the Linux
# one on the same input, the same level and the same pinned cores, and the
# ratio of the two. Needs the Windows lane's build (scripts/test-windows)
# and a Linux build; both programs and the cores can be given:
#   LINUX_ARCHIVER=build/release/bin/7z.exe CORES=0-5 bench/windows-vs-linux.sh
set -euo pipefail
cd "$(dirname "$0")/.."
linux=${LINUX_ARCHIVER:-build/ci/bin/7z.exe}
windows=${WINDOWS_ARCHIVER:-build/windows/bin/7z.exe}
cores=${CORES:-0-5}
runs=${RUNS:-3}
export WINEPREFIX=${WINEPREFIX:-$PWD/build/windows/wineprefix} WINEDEBUG=-all
for program in "$linux" "$windows"; do
    [ -x "$program" ] || { echo "no $program: build it first" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
wineserver -p || true

# Text of many words and numbers: logs and prose compress like it.
python3 - "$scratch" <<'PY'
import random, sys
random.seed(7)
words = "the of and a to in is you that it he was for on are as with his they at be this".split()
for name, size in (("text50.txt", 50 << 20), ("text10.txt", 10 << 20)):
    lines, total = [], 0
    while total < size:
        line = " ".join(random.choice(words) for _ in range(random.randint(4, 14)))
        line += " %d\n" % random.randint(0, 99999)
        lines.append(line)
        total += len(line)
    open(sys.argv[1] + "/" + name, "w").write("".join(lines)[:size])
PY

# The fastest of several runs, in seconds.
best() {
    local fastest=""
    for _ in $(seq 1 "$runs"); do
        rm -f "$scratch/out.7z"
        local start end
        start=$(date +%s.%N)
        "$@" >/dev/null 2>&1 || true
        end=$(date +%s.%N)
        fastest=$(echo "$start $end ${fastest:-999999}" | awk '{ t = $2 - $1; print (t < $3 ? t : $3) }')
    done
    echo "$fastest"
}

# What Wine alone costs a run: 7z.exe refusing an empty command line.
printf 'Wine starting 7z.exe and ending it: %.2f s (in every Windows figure below)\n' \
    "$(best wine "$windows")"
printf '%-12s %-6s %-8s %10s %10s %7s\n' input level cores linux windows ratio
for case in "text50.txt $cores" "text10.txt 0"; do
    read -r input pinned <<<"$case"
    for level in -mx1 -mx5; do
        l=$(cd "$scratch" && best taskset -c "$pinned" "$OLDPWD/$linux" a out "$level" "$input")
        w=$(cd "$scratch" && best taskset -c "$pinned" wine "$OLDPWD/$windows" a out "$level" "$input")
        printf '%-12s %-6s %-8s %10.2f %10.2f %7.2f\n' "$input" "$level" "$pinned" "$l" "$w" \
            "$(echo "$w $l" | awk '{ print $1 / $2 }')"
    done
done
