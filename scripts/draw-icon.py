#!/usr/bin/env python3
"""Draws Varnel's 48 x 48 application icon and writes it in the three forms
the build uses: resources/varnel.xpm (built into the GTK program),
resources/varnel.png (the desktop icon) and resources/varnel.ico (the
Windows resource "aaaa", 24 bits per pixel).

The picture: a stack of three sheets squeezed into a cardboard box with a
zipper down its front. Run it again after changing the drawing; the three
files are committed so the build needs no image tools.
"""
import os
import struct
import zlib

SIZE = 48
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "resources")

PALETTE = {
    ".": None,                 # transparent
    "k": (40, 32, 24),         # outline
    "b": (196, 140, 76),       # box front
    "d": (158, 106, 52),       # box side, shadow
    "l": (226, 180, 118),      # box lid, light
    "p": (250, 250, 246),      # paper
    "g": (200, 204, 210),      # paper edge
    "z": (70, 78, 92),         # zipper teeth
    "s": (214, 220, 228),      # zipper pull, metal
    "r": (204, 62, 46),        # label red
}


def blank():
    return [["." for _ in range(SIZE)] for _ in range(SIZE)]


def rect(img, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            img[y][x] = c


def frame(img, x0, y0, x1, y1, c):
    for x in range(x0, x1 + 1):
        img[y0][x] = c
        img[y1][x] = c
    for y in range(y0, y1 + 1):
        img[y][x0] = c
        img[y][x1] = c


def draw():
    img = blank()
    # Sheets sticking out of the top of the box, slightly fanned.
    for i, (x0, y0) in enumerate([(11, 4), (15, 2), (19, 5)]):
        rect(img, x0, y0, x0 + 17, 20, "p")
        frame(img, x0, y0, x0 + 17, 20, "k")
        for line in range(y0 + 3, 18, 3):
            rect(img, x0 + 3, line, x0 + 13 - i, line, "g")
    # Box body with a darker right side for depth.
    rect(img, 5, 16, 38, 44, "b")
    rect(img, 39, 13, 43, 41, "d")
    for k in range(4):
        img[16 - k - 1][39 + k] = "d"
    # Lid flap.
    rect(img, 5, 14, 38, 18, "l")
    frame(img, 5, 14, 38, 18, "k")
    frame(img, 5, 14, 38, 44, "k")
    for y in range(13, 42):
        img[y][43] = "k"
    for k in range(5):
        img[14 - k][38 + k] = "k"
    for k in range(4):
        img[44 - k][39 + k] = "k"
    # Zipper down the middle of the front.
    for y in range(19, 43):
        img[y][21] = "z"
        img[y][22] = "z" if y % 2 == 0 else "b"
        img[y][20] = "z" if y % 2 == 1 else "b"
    rect(img, 19, 23, 24, 27, "s")
    frame(img, 19, 23, 24, 27, "k")
    rect(img, 21, 28, 22, 32, "s")
    # A small red label in the lower left.
    rect(img, 8, 36, 15, 41, "r")
    frame(img, 8, 36, 15, 41, "k")
    return img


def write_xpm(img, path):
    keys = sorted({c for row in img for c in row})
    lines = ["/* XPM */", "static const char* varnel_xpm[] = {",
             '"%d %d %d 1",' % (SIZE, SIZE, len(keys))]
    for k in keys:
        rgb = PALETTE[k]
        colour = "None" if rgb is None else "#%02X%02X%02X" % rgb
        lines.append('"%s c %s",' % (k, colour))
    for i, row in enumerate(img):
        end = "" if i == SIZE - 1 else ","
        lines.append('"%s"%s' % ("".join(row), end))
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def rgba(img):
    out = []
    for row in img:
        out.append([PALETTE[c] + (255,) if PALETTE[c] else (0, 0, 0, 0) for c in row])
    return out


def write_png(img, path):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rgba(img))
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def write_ico(img, path):
    # One 24-bit image: BITMAPINFOHEADER, bottom-up BGR rows, then the AND mask.
    pixels = rgba(img)
    xor = b""
    for row in reversed(pixels):
        xor += b"".join(bytes((b, g, r)) for r, g, b, _ in row)
    mask = b""
    for row in reversed(pixels):
        bits = 0
        line = b""
        for x, px in enumerate(row):
            bits = (bits << 1) | (1 if px[3] == 0 else 0)
            if x % 8 == 7:
                line += bytes((bits,))
                bits = 0
        line += b"\x00" * ((4 - len(line) % 4) % 4)
        mask += line
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 24, 0,
                         len(xor) + len(mask), 0, 0, 0, 0)
    image = header + xor + mask
    ico = struct.pack("<HHH", 0, 1, 1)
    ico += struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 24, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(ico + image)


if __name__ == "__main__":
    picture = draw()
    write_xpm(picture, os.path.join(OUT, "varnel.xpm"))
    write_png(picture, os.path.join(OUT, "varnel.png"))
    write_ico(picture, os.path.join(OUT, "varnel.ico"))
