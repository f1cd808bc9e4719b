#!/usr/bin/env python3
"""Draws the program's icon (the same picture as src/gui/qt/install/fileencryptor.svg: a sheet of
paper held by a padlock, on an evening-blue tile) into a Windows .ico with 16, 24, 32, 48 and
256 pixel images, as PNG entries, or, with --png, into PNG files of the sizes the freedesktop
icon theme has folders for (FOLDER/NNxNN/fileencryptor.png: the Linux window's own icon and the
installed theme icons, which no image plugin is needed to read), or, with --installer, into the
two pictures of the installer's Modern UI pages as 24-bit BMP files: WIZARD (164 x 314, the
left side of the welcome and finish pages: the icon on an evening sky) and HEADER (150 x 57,
the right end of the other pages' white header: the icon). Plain Python, no imaging library:
the same bytes on every machine, so the installers stay reproducible without committed images.

    scripts/make-windows-icon.py src/gui/win32/FileEncryptor.ico
    scripts/make-windows-icon.py --png src/gui/qt/install/icons
    scripts/make-windows-icon.py --installer WIZARD.bmp HEADER.bmp
"""
import os
import math
import struct
import sys
import zlib


def rgb(hexcode):
    return tuple(int(hexcode[i:i + 2], 16) for i in (1, 3, 5))


def in_round_rect(x, y, left, top, width, height, radius):
    if not (left <= x <= left + width and top <= y <= top + height):
        return False
    cx = min(max(x, left + radius), left + width - radius)
    cy = min(max(y, top + radius), top + height - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def in_polygon(x, y, points):
    inside = False
    j = len(points) - 1
    for i, (xi, yi) in enumerate(points):
        xj, yj = points[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def segment_distance(x, y, x1, y1, x2, y2):
    dx, dy = x2 - x1, y2 - y1
    t = max(0.0, min(1.0, ((x - x1) * dx + (y - y1) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - (x1 + t * dx), y - (y1 + t * dy))


def shackle_distance(x, y):
    # Two legs from y=78 up to y=68 at x=66 and x=94, joined by the upper half circle around
    # (80, 68) of radius 14.
    legs = min(segment_distance(x, y, 66, 78, 66, 68), segment_distance(x, y, 94, 78, 94, 68))
    if y <= 68:
        return min(legs, abs(math.hypot(x - 80, y - 68) - 14))
    return legs


def colour_at(x, y):
    """The picture at a point of its 128 x 128 canvas, or None where it is transparent."""
    colour = None
    if in_round_rect(x, y, 6, 6, 116, 116, 22):
        colour = rgb("#2a5cb8")
    if in_polygon(x, y, [(30, 18), (72, 18), (92, 38), (92, 104), (30, 104)]):
        colour = rgb("#ffffff")
    if in_polygon(x, y, [(72, 18), (72, 38), (92, 38)]):
        colour = rgb("#c9d8f2")
    for line in ((40, 34, 62, 34), (40, 46, 80, 46), (40, 58, 80, 58)):
        if segment_distance(x, y, *line) <= 2:
            colour = rgb("#9bb3dd")
    distance = shackle_distance(x, y)
    if distance <= 3.5:
        colour = rgb("#f2f2f2")
    if distance <= 1.5:
        colour = rgb("#8a8f99")
    if in_round_rect(x, y, 55, 75, 50, 38, 7):
        colour = rgb("#a8730c")
    if in_round_rect(x, y, 57, 77, 46, 34, 5):
        colour = rgb("#f0b429")
    if math.hypot(x - 80, y - 90) <= 5 or in_round_rect(x, y, 78, 92, 4, 11, 2):
        colour = rgb("#5a3d05")
    return colour


def render(size, samples=4):
    rows = []
    scale = 128.0 / size
    for py in range(size):
        row = bytearray()
        for px in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) * scale,
                                  (py + (sy + 0.5) / samples) * scale)
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = samples * samples
            row += bytes((r // a, g // a, b // a, 255 * a // n) if a else (0, 0, 0, 0))
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    raw = b"".join(b"\0" + row for row in rows)
    return (b"\x89PNG\r\n\x1a\n" +
            chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def mix(top, bottom, t):
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))


def picture(width, height, background, icon_size, icon_left, icon_top):
    """Rows of RGB pixels: background(x, y) with the icon laid over it at the place given."""
    icon = render(icon_size, 4 if icon_size <= 48 else 2)
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = background(x, y)
            iy, ix = y - icon_top, x - icon_left
            if 0 <= iy < icon_size and 0 <= ix < icon_size:
                r, g, b, a = icon[iy][4 * ix:4 * ix + 4]
                colour = tuple((c * a + under * (255 - a) + 127) // 255
                               for c, under in zip((r, g, b), colour))
            row.append(colour)
        rows.append(row)
    return rows


def bmp(rows):
    """A 24-bit uncompressed BMP, bottom-up, each row padded to four bytes."""
    height, width = len(rows), len(rows[0])
    stride = (3 * width + 3) // 4 * 4
    pixels = b"".join(
        b"".join(bytes((b, g, r)) for r, g, b in row).ljust(stride, b"\0") for row in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + \
        info + pixels


def wizard_picture():
    # An evening sky, deep blue above and the icon's tile blue lower down, warming towards the
    # horizon; the icon stands in its upper part.
    width, height = 164, 314
    stops = ((0.0, rgb("#0d2147")), (0.6, rgb("#2a5cb8")), (1.0, rgb("#d9a35b")))

    def sky(x, y):
        t = y / (height - 1)
        for (t0, c0), (t1, c1) in zip(stops, stops[1:]):
            if t <= t1:
                return mix(c0, c1, (t - t0) / (t1 - t0))
        return stops[-1][1]
    return picture(width, height, sky, 96, (width - 96) // 2, 44)


def header_picture():
    # The header is white (Modern UI's default); the icon at its right end, centred in height.
    width, height = 150, 57
    return picture(width, height, lambda x, y: (255, 255, 255), 48, width - 48 - 6,
                   (height - 48) // 2)


def main():
    if sys.argv[1] == "--installer":
        for name, rows in ((sys.argv[2], wizard_picture()), (sys.argv[3], header_picture())):
            with open(name, "wb") as out:
                out.write(bmp(rows))
        return
    if sys.argv[1] == "--png":
        for size in (16, 24, 32, 48, 64, 128, 256):
            folder = os.path.join(sys.argv[2], f"{size}x{size}")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "fileencryptor.png"), "wb") as out:
                out.write(png(size, render(size, 4 if size <= 48 else 2)))
        return
    sizes = (16, 24, 32, 48, 256)
    images = [png(size, render(size, 4 if size <= 48 else 2)) for size in sizes]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for size, image in zip(sizes, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(sys.argv[1], "wb") as out:
        out.write(header + entries + b"".join(images))


if __name__ == "__main__":
    main()
