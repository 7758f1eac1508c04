#!/usr/bin/env python3
"""Writes the generated inputs of bench/archiver-vs-7zz.sh.

Usage: make-bench-data.py KIND FOLDER [SCALE]

Every kind is seeded, so the same KIND and SCALE give the same bytes on every
machine and every run; SCALE (1 unless given) multiplies the sizes.
"""
import datetime
import json
import os
import random
import struct
import sys

LETTERS = 'etaoinshrdlucmfwypvbgkqjxz'


def vocabulary(count, seed):
    rng = random.Random(seed)
    return [''.join(rng.choice(LETTERS) for _ in range(rng.randint(2, 10))) for _ in range(count)]


SMALL_VOCABULARY = vocabulary(20000, 7)


def word_text(rng, words, size):
    """Lines of words drawn uniformly from WORDS, cut to SIZE bytes."""
    out, written = [], 0
    while written < size:
        line = ' '.join(rng.choices(words, k=rng.randint(4, 14))) + '\n'
        out.append(line)
        written += len(line)
    return ''.join(out).encode()[:size]


def write(folder, name, data):
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


FIRST_NAMES = ['Ada', 'Ben', 'Cleo', 'Dara', 'Emil', 'Fenna', 'Gus', 'Hana', 'Ivo', 'Jun', 'Kira',
               'Lars', 'Mina', 'Nils', 'Olga', 'Per', 'Quinn', 'Rosa', 'Sven', 'Tove', 'Uma', 'Vik',
               'Wen', 'Xia', 'Yara', 'Zeno']
LAST_NAMES = ['Abbot', 'Berg', 'Castell', 'Dahl', 'Eder', 'Falk', 'Gray', 'Holm', 'Ishii', 'Jansen',
              'Kovac', 'Lind', 'Moreau', 'Novak', 'Okafor', 'Petrov', 'Quist', 'Rossi', 'Silva',
              'Tanaka', 'Ueda', 'Varga', 'Weber', 'Yilmaz', 'Zhou']
CITIES = ['Aarhus', 'Bilbao', 'Cork', 'Dresden', 'Espoo', 'Faro', 'Graz', 'Haarlem', 'Izmir',
          'Jena', 'Kaunas', 'Lyon', 'Malmo', 'Nantes', 'Oulu', 'Porto', 'Riga', 'Split', 'Turku']
HOSTS = ['web01', 'web02', 'web03', 'db01', 'db02', 'cache01', 'mail', 'build-7', 'edge-fra',
         'edge-ams']
SERVICES = ['sshd', 'nginx', 'postgres', 'cron', 'systemd', 'kernel', 'dockerd', 'postfix/smtpd',
            'backupd']
MESSAGES = [
    'Accepted publickey for {user} from 10.{a}.{b}.{c} port {port} ssh2',
    'Failed password for invalid user {user} from 192.168.{a}.{b} port {port} ssh2',
    '10.{a}.{b}.{c} - - "GET /api/v1/items/{n} HTTP/1.1" 200 {size} "-" "client/{a}.{b}"',
    '10.{a}.{b}.{c} - - "POST /login HTTP/1.1" 302 {size} "-" "Mozilla/5.0"',
    'checkpoint complete: wrote {n} buffers ({a}.{b}%); write={c}.{port} s',
    '({user}) CMD (run-parts /etc/cron.hourly)',
    'Started Session {n} of user {user}.',
    'Out of memory: Killed process {port} (worker) total-vm:{size}kB',
    'connect from unknown[10.{a}.{b}.{c}]',
    'backup of volume vol{a} finished: {size} bytes in {c} s',
]


def people(rng):
    return rng.choice(FIRST_NAMES), rng.choice(LAST_NAMES)


def csv_bytes(rng, size):
    lines = ['id,date,first_name,last_name,city,amount,quantity,rate,status\n']
    written, row = len(lines[0]), 0
    day = datetime.date(2015, 1, 1)
    while written < size:
        row += 1
        first, last = people(rng)
        date = day + datetime.timedelta(days=rng.randint(0, 3650))
        line = (f'{row},{date.isoformat()},{first},{last},{rng.choice(CITIES)},'
                f'{rng.uniform(0, 10000):.2f},{rng.randint(1, 500)},{rng.random():.6f},'
                f'{rng.choice(("open", "paid", "late", "void"))}\n')
        lines.append(line)
        written += len(line)
    return ''.join(lines).encode()[:size]


def json_bytes(rng, size):
    """A JSON array of records, cut at a record so that it stays valid JSON."""
    start = datetime.datetime(2024, 1, 1)
    pieces, written = [], 2
    while True:
        first, last = people(rng)
        record = {
            'id': len(pieces) + 1,
            'name': f'{first} {last}',
            'email': f'{first.lower()}.{last.lower()}@example.org',
            'created': (start + datetime.timedelta(seconds=rng.randint(0, 30_000_000))).isoformat(),
            'city': rng.choice(CITIES),
            'score': round(rng.gauss(50, 15), 3),
            'tags': rng.sample(SMALL_VOCABULARY[:200], rng.randint(0, 4)),
            'active': rng.random() < 0.7,
            'orders': [{'sku': f'SKU-{rng.randint(1000, 9999)}', 'qty': rng.randint(1, 9)}
                       for _ in range(rng.randint(0, 3))],
        }
        piece = '  ' + json.dumps(record, indent=2).replace('\n', '\n  ')
        if pieces and written + len(piece) + 2 > size:
            break
        pieces.append(piece)
        written += len(piece) + 2
    return ('[\n' + ',\n'.join(pieces) + '\n]\n').encode()


def log_bytes(rng, size):
    moment = datetime.datetime(2026, 3, 1, 0, 0, 0)
    lines, written = [], 0
    while written < size:
        moment += datetime.timedelta(milliseconds=rng.randint(1, 4000))
        first, _ = people(rng)
        message = rng.choice(MESSAGES).format(
            user=first.lower(), a=rng.randint(0, 255), b=rng.randint(0, 255),
            c=rng.randint(0, 255), port=rng.randint(1024, 65535), n=rng.randint(1, 99999),
            size=rng.randint(100, 900000))
        line = (f'{moment.strftime("%b %d %H:%M:%S")}.{moment.microsecond // 1000:03} '
                f'{rng.choice(HOSTS)} {rng.choice(SERVICES)}[{rng.randint(100, 40000)}]: '
                f'{message}\n')
        lines.append(line)
        written += len(line)
    return ''.join(lines).encode()[:size]


def binary_records(rng, size):
    """Fixed-size binary records with counters and floats, and stretches of noise."""
    out = bytearray()
    while len(out) < size:
        if rng.random() < 0.3:
            out += rng.randbytes(rng.randint(4096, 65536))
        else:
            base = rng.randint(0, 1 << 20)
            for i in range(rng.randint(256, 4096)):
                out += struct.pack('<IHhf', base + i * 16, rng.randint(0, 300),
                                   rng.randint(-50, 50), rng.random() * 100)
    return bytes(out[:size])


def config_text(rng, size):
    lines, written = [], 0
    while written < size:
        key = '_'.join(rng.choices(SMALL_VOCABULARY[:500], k=rng.randint(1, 3)))
        value = rng.choice([str(rng.randint(0, 9999)), 'true', 'false',
                            ' '.join(rng.choices(SMALL_VOCABULARY, k=rng.randint(1, 5)))])
        line = f'{key} = {value}\n' if rng.random() < 0.9 else f'\n[{key}]\n'
        lines.append(line)
        written += len(line)
    return ''.join(lines).encode()[:size]


def make_words(folder, scale):
    rng = random.Random(11)
    words = vocabulary(400_000, 12)
    write(folder, 'words.txt', word_text(rng, words, int(48_000_000 * scale)))


def make_csv(folder, scale):
    write(folder, 'table.csv', csv_bytes(random.Random(21), int(40_000_000 * scale)))


def make_json(folder, scale):
    write(folder, 'records.json', json_bytes(random.Random(31), int(7_000_000 * scale)))


def make_logs(folder, scale):
    write(folder, 'syslog.log', log_bytes(random.Random(41), int(24_000_000 * scale)))


# Everything a home folder holds besides pictures and programs, which the
# benchmark copies in from its media and executables.
def make_mix(folder, scale):
    rng = random.Random(51)
    makers = [
        ('notes{:02}.txt', lambda r, n: word_text(r, SMALL_VOCABULARY, n), 2_000, 200_000),
        ('report{:02}.csv', csv_bytes, 10_000, 1_200_000),
        ('data{:02}.json', json_bytes, 3_000, 500_000),
        ('app{:02}.log', log_bytes, 5_000, 1_500_000),
        ('settings{:02}.conf', config_text, 200, 6_000),
        ('state{:02}.bin', binary_records, 10_000, 800_000),
        ('download{:02}.gz', lambda r, n: r.randbytes(n), 20_000, 800_000),
    ]
    for i in range(max(28, int(84 * scale))):
        pattern, maker, low, high = makers[i % len(makers)]
        size = max(low, int(rng.randint(low, high) * scale))
        write(folder, pattern.format(i), maker(rng, size))


def make_tiny(folder, scale):
    rng = random.Random(61)
    makers = [
        ('note{:03}.txt', lambda r, n: word_text(r, SMALL_VOCABULARY, n)),
        ('row{:03}.csv', csv_bytes),
        ('item{:03}.json', lambda r, n: json.dumps({'id': n, 'name': ' '.join(people(r)),
                                                    'tags': r.sample(SMALL_VOCABULARY, 3)},
                                                   indent=2).encode()),
        ('app{:03}.conf', config_text),
        ('blob{:03}.bin', lambda r, n: r.randbytes(n)),
    ]
    for i in range(max(20, int(300 * scale))):
        pattern, maker = makers[i % len(makers)]
        write(folder, pattern.format(i), maker(rng, rng.randint(1, 4095)))


# The inputs the comparison had before it had kinds: 50 MB (or 256 MB) of text
# from a small vocabulary, 40 files of 1-8 MB, and 2,000 small files.
def make_text(folder, scale):
    write(folder, 'text.txt', word_text(random.Random(1), SMALL_VOCABULARY, int(50_000_000 * scale)))


def make_big(folder, scale):
    with open(os.path.join(folder, 'big.txt'), 'wb') as out:
        rng = random.Random(2)
        for _ in range(16):
            out.write(word_text(rng, SMALL_VOCABULARY, 16_000_000))


def make_batch(folder, scale):
    for i in range(max(3, int(40 * scale))):
        rng = random.Random(100 + i)
        size = rng.randint(1_000_000, 8_000_000)
        if i % 2 == 0:
            write(folder, f'text{i:02}.txt', word_text(rng, SMALL_VOCABULARY, size))
            continue
        parts, written = [], 0
        while written < size:
            if rng.random() < 0.67:
                piece = word_text(rng, SMALL_VOCABULARY, 300_000)
            else:
                piece = binary_records(rng, 150_000)
            parts.append(piece)
            written += len(piece)
        write(folder, f'mixed{i:02}.bin', b''.join(parts)[:size])


def make_small(folder, scale):
    rng = random.Random(3)
    for i in range(max(100, int(2000 * scale))):
        text = ''.join(rng.choice('abcdefgh \n') for _ in range(rng.randint(50, 2000)))
        write(folder, f'file{i:04}.txt', text.encode())


KINDS = {name[len('make_'):]: function for name, function in globals().items()
         if name.startswith('make_')}


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[1] not in KINDS:
        sys.exit(f'usage: {sys.argv[0]} {"|".join(sorted(KINDS))} FOLDER [SCALE]')
    os.makedirs(sys.argv[2], exist_ok=True)
    KINDS[sys.argv[1]](sys.argv[2], float(sys.argv[3]) if len(sys.argv) == 4 else 1.0)


if __name__ == '__main__':
    main()
