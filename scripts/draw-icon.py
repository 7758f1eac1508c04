#!/usr/bin/env python3
"""Draws Varnel's application icon and writes every form the build uses:

- resources/varnel.xpm: 48 x 48, built into the GTK program;
- resources/varnel.ico: the Windows resource "aaaa", 16, 32 and 48 pixels;
- resources/icons/<n>x<n>/varnel.png: the desktop's icons, 16 to 512 pixels;
- resources/icons/scalable/varnel.svg: the same drawing as a vector image.

The picture: a stack of three fanned sheets squeezed into a cardboard box with
a zipper down its front. It is drawn once, as filled polygons on a 48-unit
grid; each size is rendered from those polygons with smoothed edges. Outlines
never get thinner than one pixel, so the small sizes keep their shape. Run it
again after changing the drawing; the files are committed so the build needs
no image tools. Given a folder, it writes there instead of into resources/.
"""
import math
import os
import struct
import sys
import zlib

GRID = 48
PNG_SIZES = (16, 22, 24, 32, 48, 64, 128, 256, 512)
ICO_SIZES = (16, 32, 48)
HERE = os.path.dirname(os.path.abspath(__file__))

OUTLINE = (40, 32, 24)
BOX_FRONT = (196, 140, 76)
BOX_SIDE = (158, 106, 52)
BOX_LID = (226, 180, 118)
PAPER = (250, 250, 246)
PAPER_LINE = (200, 204, 210)
ZIPPER = (70, 78, 92)
METAL = (214, 220, 228)
LABEL = (204, 62, 46)


# ---------------------------------------------------------------------------
# The drawing: a list of (convex polygon, colour), painted in order.
# ---------------------------------------------------------------------------

def box(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1)]


def rotated(points, angle, centre):
    cx, cy = centre
    c, s = math.cos(math.radians(angle)), math.sin(math.radians(angle))
    return [(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c)
            for x, y in points]


def signed_area(points):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1)
               in zip(points, points[1:] + points[:1])) / 2


def inset(points, width):
    """The convex polygon moved inwards by width on every side, or None when
    nothing is left of it."""
    turn = 1 if signed_area(points) > 0 else -1
    lines = []
    for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]):
        length = math.hypot(x1 - x0, y1 - y0)
        nx, ny = -(y1 - y0) / length * turn, (x1 - x0) / length * turn
        lines.append(((x0 + nx * width, y0 + ny * width), (x1 - x0, y1 - y0)))
    corners = []
    for (p, d), (q, e) in zip(lines[-1:] + lines[:-1], lines):
        cross = d[0] * e[1] - d[1] * e[0]
        t = ((q[0] - p[0]) * e[1] - (q[1] - p[1]) * e[0]) / cross
        corners.append((p[0] + d[0] * t, p[1] + d[1] * t))
    if signed_area(corners) * signed_area(points) <= 0:
        return None
    return corners


def outlined(points, colour, width):
    shapes = [(points, OUTLINE)]
    inner = inset(points, width)
    if inner:
        shapes.append((inner, colour))
    return shapes


def drawing(width):
    """The icon's polygons, with outlines width units thick."""
    shapes = []
    # Sheets sticking out of the top of the box, fanned around their feet.
    for i, (x0, y0, angle) in enumerate([(10, 5, -9), (15, 2, 0), (20, 5, 9)]):
        foot = (x0 + 9, 24)
        shapes += [(rotated(p, angle, foot), c)
                   for p, c in outlined(box(x0, y0, x0 + 18, 24), PAPER, width)]
        for line in range(y0 + 3, 14, 3):
            shapes.append((rotated(box(x0 + 3, line, x0 + 14 - i, line + 1), angle, foot),
                           PAPER_LINE))
    # The box: its front, the lid band across the top, the side in depth.
    shapes += outlined([(39, 14), (44, 9), (44, 40), (39, 45)], BOX_SIDE, width)
    shapes += outlined(box(5, 14, 39, 45), BOX_FRONT, width)
    shapes += outlined(box(5, 14, 39, 19), BOX_LID, width)
    # The zipper down the middle of the front, with its pull.
    shapes.append((box(21, 19, 22, 44), ZIPPER))
    for y in range(19, 44):
        x = 22 if y % 2 == 0 else 20
        shapes.append((box(x, y, x + 1, y + 1), ZIPPER))
    shapes.append((box(21, 28, 23, 33), METAL))
    shapes += outlined(box(19, 23, 25, 28), METAL, width)
    # A small red label in the lower left.
    shapes += outlined(box(8, 36, 16, 42), LABEL, width)
    return shapes


# ---------------------------------------------------------------------------
# Rendering: exact coverage along each row, several sample rows per pixel.
# ---------------------------------------------------------------------------

def coverage(points, size, rows_per_pixel):
    """A dict (x, y) -> covered fraction of that pixel, for one convex polygon
    given in pixel coordinates."""
    cover = {}
    top = max(0, int(math.floor(min(y for _, y in points))))
    bottom = min(size, int(math.ceil(max(y for _, y in points))))
    edges = list(zip(points, points[1:] + points[:1]))
    for py in range(top, bottom):
        for j in range(rows_per_pixel):
            y = py + (j + 0.5) / rows_per_pixel
            xs = []
            for (x0, y0), (x1, y1) in edges:
                if (y0 <= y < y1) or (y1 <= y < y0):
                    xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
            if len(xs) < 2:
                continue
            left, right = max(0.0, min(xs)), min(float(size), max(xs))
            for px in range(int(left), min(size, int(math.ceil(right)))):
                part = min(right, px + 1) - max(left, px)
                if part > 0:
                    cover[(px, py)] = cover.get((px, py), 0.0) + part / rows_per_pixel
    return cover


def render(size):
    """The icon as rows of (r, g, b, a) with components 0..255."""
    width = max(1.0, GRID / size)
    scale = size / GRID
    canvas = [[(0.0, 0.0, 0.0, 0.0)] * size for _ in range(size)]
    for points, colour in drawing(width):
        pixels = [(x * scale, y * scale) for x, y in points]
        for (px, py), amount in coverage(pixels, size, 8).items():
            amount = min(1.0, amount)
            r, g, b, a = canvas[py][px]
            alpha = amount + a * (1 - amount)
            mix = [(c * amount + old * a * (1 - amount)) / alpha
                   for c, old in zip(colour, (r, g, b))]
            canvas[py][px] = (mix[0], mix[1], mix[2], alpha)
    return [[tuple(int(round(v)) for v in (r, g, b)) + (int(round(a * 255)),)
             for r, g, b, a in row] for row in canvas]


# ---------------------------------------------------------------------------
# Writers.
# ---------------------------------------------------------------------------

def write_png(pixels, path):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    size = len(pixels)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(png)


def write_xpm(pixels, path):
    # XPM knows only opaque and transparent: half-covered edge pixels decide.
    size = len(pixels)
    colours = sorted({px[:3] for row in pixels for px in row if px[3] >= 128})
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    width = 1 if len(colours) < len(letters) else 2
    codes = {}
    for i, colour in enumerate(colours):
        code = ""
        for _ in range(width):
            code = letters[i % len(letters)] + code
            i //= len(letters)
        codes[colour] = code
    clear = "." * width
    lines = ["/* XPM */", "static const char* varnel_xpm[] = {",
             '"%d %d %d %d",' % (size, size, len(colours) + 1, width),
             '"%s c None",' % clear]
    lines += ['"%s c #%02X%02X%02X",' % ((codes[c],) + c) for c in colours]
    for i, row in enumerate(pixels):
        text = "".join(codes[px[:3]] if px[3] >= 128 else clear for px in row)
        lines.append('"%s"%s' % (text, "" if i == size - 1 else ","))
    lines.append("};")
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def ico_image(pixels):
    # A 32-bit BITMAPINFOHEADER image: bottom-up BGRA rows, then the AND mask
    # that Windows before XP uses instead of the alpha channel.
    size = len(pixels)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for r, g, b, a in row)
    mask = b""
    for row in reversed(pixels):
        line = bytearray((size + 31) // 32 * 4)
        for x, px in enumerate(row):
            if px[3] < 128:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0,
                         len(colour) + len(mask), 0, 0, 0, 0)
    return header + colour + mask


def write_ico(images, path):
    offset = 6 + 16 * len(images)
    directory, data = b"", b""
    for pixels in images:
        image = ico_image(pixels)
        size = len(pixels)
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32,
                                 len(image), offset + len(data))
        data += image
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + directory + data)


def write_svg(path):
    def number(v):
        return ("%.3f" % v).rstrip("0").rstrip(".")

    lines = ['<?xml version="1.0" encoding="UTF-8"?>',
             '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" '
             'viewBox="0 0 %d %d">' % (GRID, GRID, GRID, GRID)]
    for points, (r, g, b) in drawing(1.0):
        coordinates = " ".join("%s,%s" % (number(x), number(y)) for x, y in points)
        lines.append('  <polygon points="%s" fill="#%02x%02x%02x"/>' % (coordinates, r, g, b))
    lines.append("</svg>")
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write("\n".join(lines) + "\n")


def main(out):
    rendered = {size: render(size) for size in sorted(set(PNG_SIZES + ICO_SIZES))}
    for size in PNG_SIZES:
        write_png(rendered[size],
                  os.path.join(out, "icons", "%dx%d" % (size, size), "varnel.png"))
    write_svg(os.path.join(out, "icons", "scalable", "varnel.svg"))
    write_xpm(rendered[48], os.path.join(out, "varnel.xpm"))
    write_ico([rendered[size] for size in ICO_SIZES], os.path.join(out, "varnel.ico"))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "resources"))
