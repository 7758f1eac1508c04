#!/bin/bash
# What one run on a small file costs, ours against Debian's 7zz: the page
# faults, context switches, CPU and wall time of the whole process, as the
# kernel accounts them (wait4's resource usage), for files of 0 bytes, 1 KB,
# 4 KB and 64 KB of text and a small program, at Fastest, Normal and Ultra
# LZMA2, Normal PPMd and Normal zip. Each run writes a new archive; ours and
# 7zz alternate. Prints the medians and the archives' sizes.
# Usage: bench/small-file-startup-vs-7zz.sh [build folder]
#   VARNEL_BENCH_RUNS=N   runs of each program per case (15 unless set)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/release}" 2>/dev/null && pwd) || build=${1:-$root/build/release}
ours="$build/bin/7z.exe"
[ -x "$ours" ] || { echo "build first: cmake --preset release && cmake --build --preset release" >&2; exit 1; }
command -v 7zz >/dev/null || { echo "needs Debian's 7zip package (7zz)" >&2; exit 1; }
runs=${VARNEL_BENCH_RUNS:-15}
[[ $runs =~ ^[1-9][0-9]*$ ]] || { echo "VARNEL_BENCH_RUNS must be a positive number: $runs" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

python3 - "$ours" "$work" "$runs" <<'PY'
import os, random, shutil, statistics, subprocess, sys, time

ours, work, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
random.seed(7)
words = [''.join(random.choice('etaoinshrdlucmfwypvbgkqjxz') for _ in range(random.randint(2, 9)))
         for _ in range(400)]

def text(size):
    out = ''
    while len(out) < size:
        out += ' '.join(random.choices(words, k=12)) + '\n'
    return out[:size].encode()

inputs = {'empty': b'', 'text-1k': text(1024), 'text-4k': text(4000), 'text-64k': text(65536)}
for name, data in inputs.items():
    with open(os.path.join(work, name), 'wb') as f:
        f.write(data)
# A small program: coreutils' true, on every Debian machine.
shutil.copy(shutil.which('true'), os.path.join(work, 'program'))
files = list(inputs) + ['program']

cases = [('7z LZMA2 -mx1', ['-mx1', '-m0=LZMA2', '-t7z'], '7z'),
         ('7z LZMA2 -mx5', ['-mx5', '-m0=LZMA2', '-t7z'], '7z'),
         ('7z LZMA2 -mx9', ['-mx9', '-m0=LZMA2', '-t7z'], '7z'),
         ('7z PPMd -mx5', ['-mx5', '-m0=PPMd', '-t7z'], '7z'),
         ('zip Deflate -mx5', ['-mx5', '-tzip'], 'zip')]

def one(command, archive):
    if os.path.exists(archive):
        os.remove(archive)
    start = time.perf_counter()
    child = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit('failed: ' + ' '.join(command))
    return {'faults': usage.ru_minflt + usage.ru_majflt,
            'switches': usage.ru_nvcsw + usage.ru_nivcsw,
            'cpu': (usage.ru_utime + usage.ru_stime) * 1000, 'wall': wall * 1000}

print(f'{runs} runs of each, alternating; {len(os.sched_getaffinity(0))} cores, load {os.getloadavg()[0]:.1f}')
print('  ours: ' + ours + ' a OUT SWITCHES FILE')
print('  7zz:  7zz a -bso0 -bsp0 SWITCHES OUT FILE')
print(f'{"case":32} {"faults":>13} {"switches":>9} {"cpu ms":>13} {"wall ms":>13} {"bytes":>15}')
print(f'{"":32} {"ours":>6} {"7zz":>6} {"ours":>4} {"7zz":>4} {"ours":>6} {"7zz":>6} '
      f'{"ours":>6} {"7zz":>6} {"ours":>7} {"7zz":>7}')
for label, switches, extension in cases:
    for name in files:
        source = os.path.join(work, name)
        archives = {who: os.path.join(work, f'{who}.{extension}') for who in ('ours', '7zz')}
        commands = {'ours': [ours, 'a', archives['ours']] + switches + [source],
                    '7zz': ['7zz', 'a', '-bso0', '-bsp0'] + switches + [archives['7zz'], source]}
        seen = {'ours': [], '7zz': []}
        for _ in range(runs):
            for who in ('ours', '7zz'):
                seen[who].append(one(commands[who], archives[who]))
        median = {who: {key: statistics.median(run[key] for run in seen[who])
                        for key in ('faults', 'switches', 'cpu', 'wall')} for who in seen}
        size = {who: os.path.getsize(archives[who]) for who in archives}
        o, t = median['ours'], median['7zz']
        print(f'{label + " " + name:32} {o["faults"]:6.0f} {t["faults"]:6.0f} '
              f'{o["switches"]:4.0f} {t["switches"]:4.0f} {o["cpu"]:6.2f} {t["cpu"]:6.2f} '
              f'{o["wall"]:6.2f} {t["wall"]:6.2f} {size["ours"]:7d} {size["7zz"]:7d}', flush=True)
print(f'load at the end {os.getloadavg()[0]:.1f}')
PY
