#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Draws the program's icon, a page whose lower half turns into pixels,
and writes it as the icon group the dialog uses (res/app_icon.ico: 48, 32
and 16 pixels square, each at 8 and at 32 bits per pixel) and as a PNG for
the POSIX dialog (res/app_icon.png, 48 pixels). This script is the icon's
source: change the drawing here and run it again.

Usage: make_icon.py [RES_DIR]
"""
import os
import struct
import sys
import zlib

TRANSPARENT = None
OUTLINE = (40, 52, 70)
PAPER = (255, 255, 255)
FOLD = (205, 214, 226)
TEXT = (120, 132, 150)
PIXEL_DARK = (20, 30, 45)
PIXEL_BLUE = (38, 110, 200)


def colour_at(u, v, size):
    """The colour of the point (u, v), both in 0..1 from the top left."""
    left, right, top, bottom, fold = 0.16, 0.84, 0.04, 0.96, 0.22
    if not (left <= u <= right and top <= v <= bottom):
        return TRANSPARENT
    # The folded corner, top right: cut off above the diagonal.
    if u > right - fold and v < top + fold:
        du, dv = u - (right - fold), v - top
        if du > dv:
            return TRANSPARENT
        edge = 1.0 / size
        return OUTLINE if du > dv - edge * 1.2 or u >= right - fold and u < right - fold + edge else FOLD
    edge = 1.0 / size
    if u < left + edge or u > right - edge or v < top + edge or v > bottom - edge:
        return OUTLINE
    # Upper half: lines of text.
    if v < 0.52:
        for row in (0.30, 0.40, 0.50):
            if abs(v - row) < max(0.03, 0.6 / size) and left + 0.1 <= u <= right - (0.28 if row == 0.30 else 0.1):
                return TEXT
        return PAPER
    # Lower half: the same page as pixels, a checkerboard of blocks.
    cells = 4 if size <= 16 else 6
    cu = int((u - left) / (right - left) * cells)
    cv = int((v - 0.52) / (bottom - 0.52) * (cells // 2 + 1))
    if 0.58 <= v and left + 0.08 <= u <= right - 0.08:
        return PIXEL_BLUE if (cu + cv) % 2 == 0 else PIXEL_DARK
    return PAPER


def draw(size):
    """Rows of (r, g, b, a), top row first; 4x4 samples per pixel."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0, 0, 0]
            covered = 0
            for sy in range(4):
                for sx in range(4):
                    c = colour_at((x + (sx + 0.5) / 4) / size, (y + (sy + 0.5) / 4) / size, size)
                    if c is not None:
                        covered += 1
                        for i in range(3):
                            acc[i] += c[i]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(a // covered for a in acc) + (covered * 255 // 16,))
        rows.append(row)
    return rows


def and_mask(rows, size):
    stride = ((size + 31) // 32) * 4
    out = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, (_, _, _, a) in enumerate(row):
            if a < 128:
                bits[x // 8] |= 0x80 >> (x % 8)
        out += bytes(bits)
    return out


def image_32(rows, size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    return header + pixels + and_mask(rows, size)


def image_8(rows, size):
    # A palette of the colours the picture uses, opaque pixels only.
    palette = []
    index_rows = []
    for row in rows:
        indices = []
        for (r, g, b, a) in row:
            colour = (r, g, b) if a >= 128 else (0, 0, 0)
            if colour not in palette:
                palette.append(colour)
            indices.append(palette.index(colour))
        index_rows.append(indices)
    if len(palette) > 256:
        raise SystemExit("too many colours for 8 bits")
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    table = b"".join(bytes((b, g, r, 0)) for (r, g, b) in palette) + b"\0" * 4 * (256 - len(palette))
    stride = (size + 3) & ~3
    pixels = b"".join(bytes(row) + b"\0" * (stride - size) for row in reversed(index_rows))
    return header + table + pixels + and_mask(rows, size)


def write_ico(path, images):
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    blobs = b""
    for size, bits, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, bits, len(blob), offset)
        offset += len(blob)
        blobs += blob
    with open(path, "wb") as f:
        f.write(directory + entries + blobs)


def write_png(path, rows, size):
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def main(argv):
    res = argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "res")
    images = []
    for size in (48, 32, 16):
        rows = draw(size)
        images.append((size, 8, image_8(rows, size)))
        images.append((size, 32, image_32(rows, size)))
        if size == 48:
            write_png(os.path.join(res, "app_icon.png"), rows, size)
    write_ico(os.path.join(res, "app_icon.ico"), images)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
