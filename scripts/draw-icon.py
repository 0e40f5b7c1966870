#!/usr/bin/env python3
"""Draws the application icon, a card reader with a card in its slot, as a 32x32 RGBA PNG.

Shapes are rendered at 8x and averaged down, which gives smooth edges without any imaging
library. Run it from anywhere to regenerate app/icons/card-reader.png.
"""
import pathlib
import struct
import zlib

SIZE, SCALE = 32, 8
N = SIZE * SCALE


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


# Painted in order, later shapes over earlier ones; coordinates in icon pixels.
LAYERS = [
    (rounded_rect(9, 1, 23, 13, 1.2), (30, 110, 200)),     # the card, standing in the slot
    (rounded_rect(9, 4, 23, 6, 0), (250, 200, 60)),        # its chip stripe
    (rounded_rect(5, 8, 27, 31, 3.5), (55, 60, 70)),       # the reader's body
    (rounded_rect(7, 8.5, 25, 10, 0.7), (20, 22, 26)),     # the slot
    (rounded_rect(8, 12, 24, 18, 1.2), (150, 220, 150)),   # the display
    (rounded_rect(10, 14, 20, 15.2, 0), (40, 110, 40)),    # a line of text on it
]
for row in range(3):
    for col in range(3):
        LAYERS.append((circle(10.5 + col * 5.5, 21.5 + row * 3.3, 1.3), (225, 228, 235)))


def pixel(px, py):
    total = [0.0, 0.0, 0.0, 0.0]
    for sy in range(SCALE):
        for sx in range(SCALE):
            x = px + (sx + 0.5) / SCALE
            y = py + (sy + 0.5) / SCALE
            colour = None
            for inside, rgb in LAYERS:
                if inside(x, y):
                    colour = rgb
            if colour:
                for i in range(3):
                    total[i] += colour[i]
                total[3] += 1
    if total[3] == 0:
        return (0, 0, 0, 0)
    return tuple(round(total[i] / total[3]) for i in range(3)) + (round(255 * total[3] / SCALE ** 2),)


def png(rows):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


ICON = pathlib.Path(__file__).resolve().parent.parent / "app" / "icons" / "card-reader.png"
with open(ICON, "wb") as out:
    out.write(png([[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]))
