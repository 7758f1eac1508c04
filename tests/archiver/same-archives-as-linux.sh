#!/bin/bash
# The Windows 7z.exe writes the very bytes the Linux one writes, for every
# type and method, for a new archive and for one it adds to, given the same
# files and the same number of cores (the plan of chunks follows the cores).
# Each archive also passes 7zz's test, so that two equal wrong answers fail.
#   same-archives-as-linux.sh LINUX_7Z WINDOWS_7Z_RUNNER
set -uo pipefail
linux=$1
windows=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

python3 - "$scratch" <<'PY'
import os, random, sys
random.seed(11)
folder = sys.argv[1]
words = "alpha beta gamma delta river stone 2026 error warning ok".split()
text = "".join(" ".join(random.choice(words) for _ in range(9)) + "\n" for _ in range(60000))
rows = "".join("%d,%s,%.3f\n" % (i, random.choice(words), random.random()) for i in range(40000))
noise = random.randbytes(1 << 20)
open(os.path.join(folder, "notes.txt"), "w").write(text)
open(os.path.join(folder, "table.csv"), "w").write(rows)
open(os.path.join(folder, "mixed.bin"), "wb").write(noise + text.encode()[: 1 << 20] + noise[:4096])
open(os.path.join(folder, "tiny.txt"), "w").write("a\n")
open(os.path.join(folder, "empty.txt"), "w").close()
PY

failures=0
cases=0
# Both programs on the same two cores; a run that fails is a failure of its own.
run() {
    local status=0
    (cd "$scratch" && taskset -c 0,1 "$@" >"$scratch/output" 2>&1) || status=$?
    if [ $status -ne 0 ]; then
        echo "FAILED: $* exited with $status:" >&2
        cat "$scratch/output" >&2
        failures=$((failures + 1))
    fi
}
compare() {
    local label=$1 ours=$2 theirs=$3
    cases=$((cases + 1))
    if ! cmp -s "$scratch/$ours" "$scratch/$theirs"; then
        echo "FAILED: $label: the Windows archive differs from the Linux one" >&2
        cmp "$scratch/$ours" "$scratch/$theirs" 2>&1 | head -n 1 >&2
        failures=$((failures + 1))
    elif ! 7zz t "$scratch/$ours" >/dev/null 2>&1; then
        echo "FAILED: $label: 7zz does not pass the archive" >&2
        failures=$((failures + 1))
    fi
}

while read -r type switches; do
    for input in notes.txt table.csv mixed.bin tiny.txt empty.txt; do
        label="$input $type $switches"
        rm -f "$scratch"/linux.* "$scratch"/windows.*
        # shellcheck disable=SC2086
        run "$linux" a "linux.$type" -t$type $switches "$input"
        # shellcheck disable=SC2086
        run "$windows" a "windows.$type" -t$type $switches "$input"
        compare "$label" "windows.$type" "linux.$type"
        # Adding to the archive each one wrote: the new entry, the old kept.
        # shellcheck disable=SC2086
        run "$linux" a "linux.$type" -t$type $switches tiny.txt table.csv
        # shellcheck disable=SC2086
        run "$windows" a "windows.$type" -t$type $switches tiny.txt table.csv
        compare "$label, then added to" "windows.$type" "linux.$type"
    done
done <<'CASES'
7z -mx1 -m0=LZMA2
7z -mx5 -m0=LZMA2
7z -mx9 -m0=LZMA2
7z -mx5 -m0=LZMA
7z -mx5 -m0=PPMd
7z -mx5 -m0=BZip2
7z -mx5 -m0=Deflate
7z -mx0 -m0=Copy
zip -mx1
zip -mx5
zip -mx9
CASES
echo "$cases archives compared, $failures differed or failed 7zz's test"
[ "$cases" -gt 0 ] && [ "$failures" -eq 0 ]
