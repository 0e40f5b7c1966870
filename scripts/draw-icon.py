#!/usr/bin/env python3
"""Draws the application icon, a card reader with a card in its slot, from one list of shapes:
the 32x32 PNG the window shows; the Windows icon file, with images of 16, 32, 48 and 256 px for
the programs' icon resource, the Start-menu shortcuts and the installer's entry (Windows picks
the size each place needs: 16 in the Start menu, 48 in Programs and Features, 256 on large
tiles); the 48, 64 and 128 px PNGs and the scalable SVG that desktops and software centres list.

Shapes are rendered at up to 8 samples a pixel each way (4 at 256 px, the same fineness as at
128) and averaged down, which gives smooth edges without any imaging library. Run it from
anywhere to regenerate the files in app/icons/.
"""
import pathlib
import struct
import zlib

DESIGN = 32  # the shapes' coordinates are icon pixels at 32x32
FINEST = 1024  # samples across the whole image, at most 8 a pixel

# Painted in order, later shapes over earlier ones: ("rect", x0, y0, x1, y1, corner radius) or
# ("circle", cx, cy, r), with an RGB colour.
SHAPES = [
    (("rect", 9, 1, 23, 13, 1.2), (30, 110, 200)),     # the card, standing in the slot
    (("rect", 9, 4, 23, 6, 0), (250, 200, 60)),        # its chip stripe
    (("rect", 5, 8, 27, 31, 3.5), (55, 60, 70)),       # the reader's body
    (("rect", 7, 8.5, 25, 10, 0.7), (20, 22, 26)),     # the slot
    (("rect", 8, 12, 24, 18, 1.2), (150, 220, 150)),   # the display
    (("rect", 10, 14, 20, 15.2, 0), (40, 110, 40)),    # a line of text on it
]
for row in range(3):
    for col in range(3):
        SHAPES.append((("circle", 10.5 + col * 5.5, 21.5 + row * 3.3, 1.3), (225, 228, 235)))


def inside(shape, x, y):
    if shape[0] == "circle":
        _, cx, cy, r = shape
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    _, x0, y0, x1, y1, r = shape
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def render(size):
    scale = DESIGN / size
    samples = min(8, FINEST // size)
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    y = (py + (sy + 0.5) / samples) * scale
                    colour = None
                    for shape, rgb in SHAPES:
                        if inside(shape, x, y):
                            colour = rgb
                    if colour:
                        for i in range(3):
                            total[i] += colour[i]
                        total[3] += 1
            if total[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(round(total[i] / total[3]) for i in range(3)) +
                           (round(255 * total[3] / samples ** 2),))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
            chunk(b"IEND", b""))


def bitmap(rows):
    """A 32-bit image in the classic form: a bottom-up BGRA bitmap and its AND mask."""
    size = len(rows)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row = (size + 31) // 32 * 4
    and_mask = bytes(mask_row * size)  # the alpha channel decides; the mask hides nothing
    info = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0, len(xor) + len(and_mask),
                       0, 0, 0, 0)
    return info + xor + and_mask


def ico(images):
    """The icon file of IMAGES (each a list of rows), smallest first. The 256 px image is a PNG,
    as Windows keeps it since Vista; the others are bitmaps, which every reader of icons knows.
    The directory gives 0 for a size of 256."""
    blobs = [png(rows) if len(rows) == 256 else bitmap(rows) for rows in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for rows, blob in zip(images, blobs):
        size = len(rows) % 256
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(blob), offset)
        offset += len(blob)
    return directory + b"".join(blobs)


def svg():
    elements = []
    for shape, (r, g, b) in SHAPES:
        fill = f"#{r:02x}{g:02x}{b:02x}"
        if shape[0] == "circle":
            _, cx, cy, radius = shape
            elements.append(f'  <circle cx="{cx:g}" cy="{cy:g}" r="{radius:g}" fill="{fill}"/>')
        else:
            _, x0, y0, x1, y1, radius = shape
            elements.append(f'  <rect x="{x0:g}" y="{y0:g}" width="{x1 - x0:g}" '
                            f'height="{y1 - y0:g}" rx="{radius:g}" fill="{fill}"/>')
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            f'<svg xmlns="http://www.w3.org/2000/svg" width="{DESIGN}" height="{DESIGN}" '
            f'viewBox="0 0 {DESIGN} {DESIGN}">\n' + "\n".join(elements) + "\n</svg>\n")


ICONS = pathlib.Path(__file__).resolve().parent.parent / "app" / "icons"
IMAGES = {size: render(size) for size in (16, 32, 48, 64, 128, 256)}
(ICONS / "card-reader.png").write_bytes(png(IMAGES[32]))  # the window's own icon
(ICONS / "card-reader.ico").write_bytes(ico([IMAGES[size] for size in (16, 32, 48, 256)]))
for size in (48, 64, 128):
    (ICONS / f"card-reader-{size}.png").write_bytes(png(IMAGES[size]))
(ICONS / "card-reader.svg").write_text(svg())
