#!/usr/bin/env python3
"""Draws the program's pictures and writes them as PNG files next to this script.

The six 16x16 pictures are pixel art, one character per pixel. The program's icon (a quill over
a license card) is a few shapes on a 64x64 canvas, written as icons/quillmark.svg and drawn with
supersampling into icons/<N>x<N>/quillmark.png at the sizes desktops use.
Only the standard library is used, so the pictures can be redrawn on any machine:

    python3 resources/draw_pictures.py
"""
import math
import os
import struct
import zlib

PALETTE = {
    ".": (0, 0, 0, 0),
    "k": (32, 32, 32, 255),  # outline
    "y": (246, 204, 78, 255),  # folder
    "Y": (196, 148, 32, 255),  # folder shadow
    "l": (255, 236, 160, 255),  # folder highlight
    "w": (255, 255, 255, 255),
    "g": (168, 168, 168, 255),
    "G": (96, 96, 96, 255),
    "s": (208, 212, 220, 255),  # metal
    "b": (40, 84, 184, 255),
    "B": (112, 152, 224, 255),
    "r": (200, 36, 36, 255),
}

CLOSED_FOLDER = """
................
................
..kkkkk.........
.klllllk........
.klyyyyykkkkkkk.
.kllllllllllllk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.klyyyyyyyyyyYk.
.kYYYYYYYYYYYYk.
.kkkkkkkkkkkkkk.
................
"""

OPEN_FOLDER = """
................
................
.kkkkk..........
kYYYYYk.........
kYYYYYYkkkkkkk..
kYYYYYYYYYYYYYk.
kYYYYkkkkkkkkkkk
kYYYklllllllllk.
kYYklyyyyyyyyyk.
kYYklyyyyyyyyk..
kYklyyyyyyyyyk..
kYklyyyyyyyyk...
kklyyyyyyyyyk...
kklyyyyyyyyk....
kkkkkkkkkkkk....
................
"""

LETTER_PAGE = """
..kkkkkkkkk.....
..kwwwwwwwkk....
..kwwwwwwwkgk...
..kwwwwwwwkggk..
..kwwwwwwwkkkk..
..kwwwwbbwwwwk..
..kwwwwbbwwwwk..
..kwwwbwwbwwwk..
..kwwwbwwbwwwk..
..kwwbwwwwbwwk..
..kwwbbbbbbwwk..
..kwbwwwwwwbwk..
..kwbwwwwwwbwk..
..kwwwwwwwwwwk..
..kkkkkkkkkkkk..
................
"""

DIGIT_CIRCLE = """
.....kkkkkk.....
...kkBBBBBBkk...
..kBBbbbbbbbbk..
.kBbbbbbwwbbbbk.
.kBbbbbwwwbbbbk.
kBbbbbwwwwbbbbbk
kBbbbbbbwwbbbbbk
kBbbbbbbwwbbbbbk
kBbbbbbbwwbbbbbk
kBbbbbbbwwbbbbbk
kbbbbbbbwwbbbbbk
.kbbbbbbwwbbbbk.
.kbbbbbwwwwbbbk.
..kbbbbbbbbbbk..
...kkbbbbbbkk...
.....kkkkkk.....
"""

STOPWATCH = """
......kkkk......
......kssk......
.......kk...kk..
.....kkkkkk.kkk.
...kkggggggkkk..
..kggwwwwwwggk..
..kgwwwwkwwwgk..
.kgwwwwwkwwwwgk.
.kgwwwwwkwwwwgk.
.kgwkwwwkwwwkgk.
.kgwwwwwwrwwwgk.
.kgwwwwwwwrwwgk.
..kgwwwwwwwwgk..
..kggwwkwwwggk..
...kkggggggkk...
.....kkkkkk.....
"""

FLOPPY_DISK = """
kkkkkkkkkkkkkkk.
kbbkssssssskbbkk
kbbkssssGGskbbbk
kbbkssssGGskbbbk
kbbkssssGGskbbbk
kbbkssssssskbbbk
kbbbkkkkkkkbbbbk
kbbbbbbbbbbbbbbk
kbbwwwwwwwwwwbbk
kbbwrrrrrrrrwbbk
kbbwwwwwwwwwwbbk
kbbwggggggggwbbk
kbbwwwwwwwwwwbbk
kbbwggggggwwwbbk
kbbwwwwwwwwwwbbk
kkkkkkkkkkkkkkkk
"""

# Resource name -> art; the names are the ones the resource file lists.
PIXEL_ART = {
    "images/closed_folder.png": CLOSED_FOLDER,
    "images/open_folder.png": OPEN_FOLDER,
    "images/letter_page.png": LETTER_PAGE,
    "images/digit_circle.png": DIGIT_CIRCLE,
    "images/stopwatch.png": STOPWATCH,
    "images/floppy_disk.png": FLOPPY_DISK,
}


def write_png(path, width, height, pixels):
    """pixels: rows of (r, g, b, a) tuples. Writes an 8-bit RGBA PNG, byte for byte reproducible."""

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + bytes(c for px in row for c in px) for row in pixels)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def pixel_art(art):
    rows = art.strip("\n").split("\n")
    if len(rows) != 16 or any(len(r) != 16 for r in rows):
        raise ValueError("pixel art must be 16 rows of 16 characters")
    return [[PALETTE[c] for c in row] for row in rows]


# --- the window icon -------------------------------------------------------------------------
#
# A quill over a license card, made of a few shapes on a 64 x 64 canvas. The same shapes give the
# scalable SVG and, through a small scanline rasterizer with supersampling, the PNG at each size.

ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
CANVAS = 64


class RoundedRect:
    def __init__(self, x0, y0, x1, y1, r=0.0):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, r

    def spans(self, y):
        if not self.y0 <= y <= self.y1:
            return []
        inset = 0.0
        corner_y = min(max(y, self.y0 + self.r), self.y1 - self.r)
        if self.r > 0 and corner_y != y:
            inset = self.r - math.sqrt(max(0.0, self.r * self.r - (y - corner_y) ** 2))
        return [(self.x0 + inset, self.x1 - inset)]

    def svg(self, attributes):
        corner = f' rx="{fmt(self.r)}"' if self.r else ""
        return (
            f'<rect x="{fmt(self.x0)}" y="{fmt(self.y0)}" width="{fmt(self.x1 - self.x0)}" '
            f'height="{fmt(self.y1 - self.y0)}"{corner}{attributes}/>'
        )


class Disc:
    def __init__(self, cx, cy, r):
        self.cx, self.cy, self.r = cx, cy, r

    def spans(self, y):
        d = self.r * self.r - (y - self.cy) ** 2
        if d < 0:
            return []
        half = math.sqrt(d)
        return [(self.cx - half, self.cx + half)]

    def svg(self, attributes):
        return f'<circle cx="{fmt(self.cx)}" cy="{fmt(self.cy)}" r="{fmt(self.r)}"{attributes}/>'


class Polygon:
    """One or more closed outlines, filled by the even-odd rule."""

    def __init__(self, *outlines):
        self.outlines = [o for o in outlines if len(o) >= 3]

    def spans(self, y):
        crossings = []
        for outline in self.outlines:
            for (ax, ay), (bx, by) in zip(outline, outline[1:] + outline[:1]):
                if (ay <= y < by) or (by <= y < ay):
                    crossings.append(ax + (y - ay) * (bx - ax) / (by - ay))
        crossings.sort()
        return list(zip(crossings[0::2], crossings[1::2]))

    def svg(self, attributes):
        path = " ".join(
            "M" + " L".join(f"{fmt(x)},{fmt(y)}" for x, y in outline) + " Z" for outline in self.outlines
        )
        return f'<path fill-rule="evenodd" d="{path}"{attributes}/>'


def fmt(value):
    return f"{value:.3f}".rstrip("0").rstrip(".")


def intersect(spans, clip):
    out = []
    for a0, a1 in spans:
        for b0, b1 in clip:
            lo, hi = max(a0, b0), min(a1, b1)
            if lo < hi:
                out.append((lo, hi))
    return out


def quill(tip, top):
    """The parts of a quill lying on the line from its nib tip to the top of its feather, as
    functions of grow (the outline's width around a part). t runs along that line from 0 (tip) to
    1 (top), s across it in pixels."""
    (ax, ay), (bx, by) = tip, top
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length

    def at(t, s):
        along = t * length
        return (ax + along * ux - s * uy, ay + along * uy + s * ux)

    def half(t):
        u = (t - 0.22) / 0.78
        return 8.5 * math.sin(math.pi * u) ** 0.7 * (1.0 - 0.25 * u)

    def shaft(grow=0.0):
        w = 0.9 + grow
        return Polygon([at(0, -w), at(0.97, -w), at(0.97, w), at(0, w)])

    def nib(grow=0.0):
        return Polygon([at(0, -grow), at(0.22, -2.4 - grow), at(0.22, 2.4 + grow), at(0, grow)])

    steps = [0.22 + 0.78 * i / 96 for i in range(97)]

    def vane(grow=0.0):
        # The vane is wider on one side of the shaft, as a real feather's is.
        upper = [at(t, half(t) + grow) for t in steps]
        lower = [at(t, -half(t) * 0.7 - grow) for t in reversed(steps)]
        return Polygon(upper + lower)

    def barbs():
        # Slanted gaps between barbs: bands where t * length + |s| * 0.9 falls in [6k, 6k + 0.8),
        # on either side of the shaft from |s| = 1.5 outwards, for t in 0.3 .. 0.95.
        outlines = []
        t0, t1 = 0.3, 0.95
        for k in range(int(t0 * length / 6), int(t1 * length / 6 + 12) + 1):
            for side in (1, -1):
                band = []
                for s in (1.5, 12.0):
                    for offset in ((0.0, 0.8) if s == 1.5 else (0.8, 0.0)):
                        band.append(((6 * k + offset - s * 0.9) / length, side * s))
                band = clip_t(band, t0, t1)
                if band:
                    outlines.append([at(t, s) for t, s in band])
        return Polygon(*outlines)

    return shaft, nib, vane, barbs


def clip_t(points, t0, t1):
    """Sutherland-Hodgman: the part of the polygon (t, s points) with t0 <= t <= t1."""

    def clip(points, inside, cross):
        out = []
        for a, b in zip(points, points[1:] + points[:1]):
            if inside(a):
                out.append(a)
            if inside(a) != inside(b):
                out.append(cross(a, b))
        return out

    def cross_at(t):
        return lambda a, b: (t, a[1] + (t - a[0]) * (b[1] - a[1]) / (b[0] - a[0]))

    points = clip(points, lambda p: p[0] >= t0, cross_at(t0))
    points = clip(points, lambda p: p[0] <= t1, cross_at(t1)) if points else []
    return points if len(points) >= 3 else []


def icon_layers():
    """(shape, colour, clip) from the bottom up."""
    shaft, nib, vane, barbs = quill((21.0, 48.0), (61.0, 3.0))
    grey = (150, 150, 150, 255)
    return [
        # the license card
        (RoundedRect(3, 12, 51, 54, 5), (92, 66, 36, 255), None),
        (RoundedRect(4.5, 13.5, 49.5, 52.5, 4), (255, 248, 228, 255), None),
        (RoundedRect(4.5, 13.5, 49.5, 21), (46, 90, 172, 255), None),
        (RoundedRect(10, 26, 42, 27.5), grey, None),
        (RoundedRect(10, 31, 36, 32.5), grey, None),
        (RoundedRect(10, 36, 40, 37.5), grey, None),
        (RoundedRect(9, 46, 30, 47), (70, 70, 70, 255), None),
        (Disc(41, 44, 6.5), (150, 24, 24, 255), None),
        (Disc(41, 44, 4.5), (214, 52, 52, 255), None),
        # the quill across it
        (vane(grow=1.0), (40, 40, 48, 255), None),
        (vane(), (236, 240, 248, 255), None),
        (barbs(), (176, 186, 206, 255), vane()),
        (nib(grow=0.8), (30, 30, 30, 255), None),
        (nib(), (120, 96, 60, 255), None),
        (shaft(), (84, 84, 96, 255), None),
    ]


def draw_icon(size):
    """The icon at size x size pixels, each pixel the mean of samples x samples points."""
    samples = 8 if size < 32 else 4
    scale = size / CANVAS
    columns = size * samples
    layers = icon_layers()
    pixels = [[[0.0, 0.0, 0.0, 0.0] for _ in range(size)] for _ in range(size)]
    for row in range(size * samples):
        y = (row + 0.5) / samples / scale
        r, g, b, a = [0.0] * columns, [0.0] * columns, [0.0] * columns, [0.0] * columns
        for shape, (cr, cg, cb, ca), clip in layers:
            spans = shape.spans(y)
            if clip is not None:
                spans = intersect(spans, clip.spans(y))
            k = ca / 255.0
            for x0, x1 in spans:
                # Sample column c sits at x = (c + 0.5) / samples / scale.
                first = max(0, math.ceil(x0 * scale * samples - 0.5))
                last = min(columns - 1, math.floor(x1 * scale * samples - 0.5))
                for c in range(first, last + 1):
                    r[c] = r[c] * (1 - k) + cr * k
                    g[c] = g[c] * (1 - k) + cg * k
                    b[c] = b[c] * (1 - k) + cb * k
                    a[c] = a[c] + k * (1 - a[c])
        target = pixels[row // samples]
        for c in range(columns):
            if a[c]:
                acc = target[c // samples]
                acc[0] += r[c]
                acc[1] += g[c]
                acc[2] += b[c]
                acc[3] += a[c]
    n = samples * samples
    out = []
    for row in pixels:
        line = []
        for r, g, b, a in row:
            alpha = a / n
            if alpha == 0:
                line.append((0, 0, 0, 0))
            else:
                line.append(tuple(min(255, round(c / n / alpha)) for c in (r, g, b)) + (round(alpha * 255),))
        out.append(line)
    return out


def icon_svg():
    defs, body = [], []
    for index, (shape, (cr, cg, cb, _), clip) in enumerate(icon_layers()):
        attributes = f' fill="#{cr:02x}{cg:02x}{cb:02x}"'
        if clip is not None:
            defs.append(f'<clipPath id="clip{index}">{clip.svg("")}</clipPath>')
            attributes += f' clip-path="url(#clip{index})"'
        body.append(shape.svg(attributes))
    return (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{CANVAS}" height="{CANVAS}" '
        f'viewBox="0 0 {CANVAS} {CANVAS}">\n'
        + "".join(f"  <defs>{d}</defs>\n" for d in defs)
        + "".join(f"  {b}\n" for b in body)
        + "</svg>\n"
    )


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, art in PIXEL_ART.items():
        write_png(os.path.join(here, name), 16, 16, pixel_art(art))
    for size in ICON_SIZES:
        folder = os.path.join(here, "icons", f"{size}x{size}")
        os.makedirs(folder, exist_ok=True)
        write_png(os.path.join(folder, "quillmark.png"), size, size, draw_icon(size))
    with open(os.path.join(here, "icons", "quillmark.svg"), "w") as f:
        f.write(icon_svg())


if __name__ == "__main__":
    main()
