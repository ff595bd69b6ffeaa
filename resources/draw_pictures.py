#!/usr/bin/env python3
"""Draws the program's pictures and writes them as PNG files next to this script.

The six 16x16 pictures are pixel art, one character per pixel; the 64x64 window icon (a quill
over a license card) is drawn from a few shapes with 4x4 supersampling for smooth edges.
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


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def quill_part(tip, top, part, grow=0.0):
    """Parts of a quill lying on the line from its nib tip to the top of its feather.

    t runs along that line from 0 (tip) to 1 (top), s across it in pixels."""
    (ax, ay), (bx, by) = tip, top
    length = math.hypot(bx - ax, by - ay)
    ux, uy = (bx - ax) / length, (by - ay) / length

    def inside(x, y):
        dx, dy = x - ax, y - ay
        t = (dx * ux + dy * uy) / length
        s = -dx * uy + dy * ux
        if part == "shaft":
            return 0.0 <= t <= 0.97 and abs(s) <= 0.9 + grow
        if part == "nib":
            return 0.0 <= t <= 0.22 and abs(s) <= 2.4 * t / 0.22 + grow
        if not 0.22 <= t <= 1.0:
            return False
        u = (t - 0.22) / 0.78
        half = 8.5 * math.sin(math.pi * u) ** 0.7 * (1.0 - 0.25 * u)
        # The vane is wider on one side of the shaft, as a real feather's is.
        in_vane = -half * 0.7 - grow <= s <= half + grow
        if part == "vane":
            return in_vane
        if part == "barbs":
            # Slanted gaps between barbs.
            return in_vane and 0.3 <= t <= 0.95 and abs(s) >= 1.5 and (t * length + abs(s) * 0.9) % 6.0 < 0.8
        raise ValueError(part)

    return inside


def draw_icon(size=64, samples=4):
    tip, top = (21.0, 48.0), (61.0, 3.0)
    layers = [
        # the license card
        (rounded_rect(3, 12, 51, 54, 5), (92, 66, 36, 255)),
        (rounded_rect(4.5, 13.5, 49.5, 52.5, 4), (255, 248, 228, 255)),
        (rect(4.5, 13.5, 49.5, 21), (46, 90, 172, 255)),
        (rect(10, 26, 42, 27.5), (150, 150, 150, 255)),
        (rect(10, 31, 36, 32.5), (150, 150, 150, 255)),
        (rect(10, 36, 40, 37.5), (150, 150, 150, 255)),
        (rect(9, 46, 30, 47), (70, 70, 70, 255)),
        (disc(41, 44, 6.5), (150, 24, 24, 255)),
        (disc(41, 44, 4.5), (214, 52, 52, 255)),
        # the quill across it
        (quill_part(tip, top, "vane", grow=1.0), (40, 40, 48, 255)),
        (quill_part(tip, top, "vane"), (236, 240, 248, 255)),
        (quill_part(tip, top, "barbs"), (176, 186, 206, 255)),
        (quill_part(tip, top, "nib", grow=0.8), (30, 30, 30, 255)),
        (quill_part(tip, top, "nib"), (120, 96, 60, 255)),
        (quill_part(tip, top, "shaft"), (84, 84, 96, 255)),
    ]
    pixels = []
    offsets = [(i + 0.5) / samples for i in range(samples)]
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied colour and alpha
            for oy in offsets:
                for ox in offsets:
                    x, y = px + ox, py + oy
                    r = g = b = a = 0.0
                    for inside, (cr, cg, cb, ca) in layers:
                        if inside(x, y):
                            k = ca / 255.0
                            r, g, b = r * (1 - k) + cr * k, g * (1 - k) + cg * k, b * (1 - k) + cb * k
                            a = a + k * (1 - a)
                    acc[0] += r
                    acc[1] += g
                    acc[2] += b
                    acc[3] += a
            n = samples * samples
            alpha = acc[3] / n
            if alpha == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(min(255, round(c / n / alpha)) for c in acc[:3]) + (round(alpha * 255),))
        pixels.append(row)
    return pixels


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, art in PIXEL_ART.items():
        write_png(os.path.join(here, name), 16, 16, pixel_art(art))
    write_png(os.path.join(here, "icons/quillmark.png"), 64, 64, draw_icon())


if __name__ == "__main__":
    main()
