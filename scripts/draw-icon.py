#!/usr/bin/env python3
"""Draws the application icon, a card reader with a card in its slot, at 32x32 and 32 bits per
pixel: as a PNG for the window and the desktop, and as a Windows icon file for the programs'
icon resource.

Shapes are rendered at 8x and averaged down, which gives smooth edges without any imaging
library. Run it from anywhere to regenerate app/icons/card-reader.png and card-reader.ico.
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


def ico(rows):
    """One 32-bit image in the classic form: a bottom-up BGRA bitmap and its AND mask."""
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = (SIZE + 31) // 32 * 4
    and_mask = bytes(mask_row * SIZE)  # the alpha channel decides; the mask hides nothing
    info = struct.pack("<IiiHHIIiiII", 40, SIZE, 2 * SIZE, 1, 32, 0, len(xor) + len(and_mask), 0, 0, 0, 0)
    image = info + xor + and_mask
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


ICONS = pathlib.Path(__file__).resolve().parent.parent / "app" / "icons"
PIXELS = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
(ICONS / "card-reader.png").write_bytes(png(PIXELS))
(ICONS / "card-reader.ico").write_bytes(ico(PIXELS))
