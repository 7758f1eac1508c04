#!/bin/bash
# Prints how long the Windows 7z.exe (under Wine) takes against the Linux
# one on the same input, the same level and the same pinned cores, and the
# ratio of the two; and the Linux one once more with its match-finder
# tables on ordinary pages, as a Windows account without the right to lock
# memory gets them, so that what huge pages are worth shows apart from what
# the Windows build costs. Needs the Windows lane's build
# (scripts/test-windows) and a Linux build; both programs and the cores can
# be given:
#   LINUX_ARCHIVER=build/release/bin/7z.exe CORES=0-5 ONE_CORE=0 TWO_CORES=0,1 RUNS=3 \
#       bench/windows-vs-linux.sh
set -euo pipefail
cd "$(dirname "$0")/.."
linux=$(realpath "${LINUX_ARCHIVER:-build/ci/bin/7z.exe}")
windows=$(realpath "${WINDOWS_ARCHIVER:-build/windows/bin/7z.exe}")
cores=${CORES:-0-5}
one_core=${ONE_CORE:-0}
two_cores=${TWO_CORES:-0,1}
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
# Programs: this machine's own, 10 MB of them.
python3 - "$scratch" <<'PY'
import os, sys
names = sorted(os.path.join("/usr/bin", n) for n in os.listdir("/usr/bin"))
data = bytearray()
for name in names:
    if os.path.isfile(name) and not os.path.islink(name) and os.path.getsize(name) > 100 << 10:
        data += open(name, "rb").read()
    if len(data) >= 10 << 20:
        break
open(sys.argv[1] + "/programs10", "wb").write(data[: 10 << 20])
PY

# The Linux program without huge pages: its advice to the kernel to use
# them is dropped, every other advice passes.
cat >"$scratch/ordinary-pages.c" <<'C'
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
int madvise(void* address, size_t length, int advice) {
    if (advice == MADV_HUGEPAGE) {
        return 0;
    }
    return (int)syscall(SYS_madvise, address, length, advice);
}
C
cc -O2 -shared -fPIC -o "$scratch/ordinary-pages.so" "$scratch/ordinary-pages.c"

# The shortest wall time and the least processor time (user and system, of
# the program and its children) of several runs, in seconds. On a shared
# machine a pinned core is also someone else's: the processor time is then
# the steadier figure.
best() {
    local fastest="" leanest=""
    for _ in $(seq 1 "$runs"); do
        rm -f "$scratch/out.7z"
        /usr/bin/time -f '%e %U %S' -o "$scratch/time" "$@" >/dev/null 2>&1 || true
        # A failing run puts a line about its exit status first.
        read -r wall user system < <(tail -n 1 "$scratch/time")
        fastest=$(echo "$wall ${fastest:-999999}" | awk '{ print ($1 < $2 ? $1 : $2) }')
        leanest=$(echo "$user $system ${leanest:-999999}" | awk '{ t = $1 + $2; print (t < $3 ? t : $3) }')
    done
    echo "$fastest $leanest"
}

# What Wine alone costs a run: 7z.exe refusing an empty command line.
read -r wine_wall _ < <(best wine "$windows")
printf 'Wine starting 7z.exe and ending it: %.2f s (in every Windows figure below)\n' "$wine_wall"
printf 'load average at the start: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %-6s %-8s | %-26s %-14s | %-26s %s\n' "" "" "" "wall seconds" "wall ratio" \
    "processor seconds" "ratio"
printf '%-12s %-6s %-8s | %8s %8s %8s %6s %7s | %8s %8s %8s %6s %7s\n' input level cores \
    linux linux-4k windows w/l w/4k linux linux-4k windows w/l w/4k
ratio() { echo "$1 $2" | awk '{ printf "%.2f", $1 / $2 }'; }
for case in "text50.txt $cores" "text10.txt $one_core" "text10.txt $two_cores" "programs10 $one_core"; do
    read -r input pinned <<<"$case"
    for level in -mx1 -mx5; do
        read -r lw lc < <(cd "$scratch" && best taskset -c "$pinned" "$linux" a out "$level" "$input")
        read -r ow oc < <(cd "$scratch" && best env LD_PRELOAD="$scratch/ordinary-pages.so" \
            taskset -c "$pinned" "$linux" a out "$level" "$input")
        read -r ww wc < <(cd "$scratch" && best taskset -c "$pinned" wine "$windows" a out "$level" "$input")
        printf '%-12s %-6s %-8s | %8.2f %8.2f %8.2f %6s %7s | %8.2f %8.2f %8.2f %6s %7s\n' \
            "$input" "$level" "$pinned" "$lw" "$ow" "$ww" "$(ratio "$ww" "$lw")" "$(ratio "$ww" "$ow")" \
            "$lc" "$oc" "$wc" "$(ratio "$wc" "$lc")" "$(ratio "$wc" "$oc")"
    done
done
