#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Compares two bilevel TIFF files page for page.

compare_tiffs.py [--max-diff FRACTION] REFERENCE CANDIDATE

Checks that both have the same number of pages and, on each page, that the
candidate is CCITT Group 4, at 300 dpi, as wide and as long in pixels as the
reference, and that at most FRACTION of its pixels (default 0.001, 0.1 %)
differ from the reference's: two builds' font rasterisers may round an edge
differently. Pixels are compared after `tiffcp -c none` (libtiff-tools) has
decoded both files; the rest reads the files' own tags.

Prints one "ok:" or "FAIL:" line per check, with the measured difference of
each page, and exits 0 when all pass, 1 otherwise, 2 on bad usage or a file
that cannot be read.
"""

import argparse
import mmap
import os
import struct
import subprocess
import sys
import tempfile

COMPRESSION_NONE = 1
COMPRESSION_CCITT_G4 = 4
RESOLUTION_UNIT_INCH = 2
INVERTED = bytes(b ^ 0xFF for b in range(256))
TYPE_SIZES = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8, 6: 1, 7: 1, 8: 2, 9: 4, 10: 8, 11: 4, 12: 8}


class TiffError(Exception):
    pass


def _values(data, order, kind, count, offset_field):
    size = TYPE_SIZES.get(kind)
    if size is None:
        return None
    total = size * count
    if total <= 4:
        raw = offset_field[:total]
    else:
        start = _u32(order, offset_field)
        raw = data[start:start + total]
    if len(raw) < total:
        raise TiffError("tag data past the end of the file")
    if kind in (1, 6, 7):
        return list(raw)
    if kind == 2:
        return raw.rstrip(b"\0").decode("latin-1")
    if kind in (3, 8):
        return list(struct.unpack(order + "%dH" % count, raw))
    if kind in (4, 9):
        return list(struct.unpack(order + "%dI" % count, raw))
    if kind in (5, 10):
        parts = struct.unpack(order + "%dI" % (2 * count), raw)
        return [(parts[i], parts[i + 1]) for i in range(0, len(parts), 2)]
    return None


def _u32(order, raw):
    return struct.unpack(order + "I", raw[:4])[0]


def read_pages(path):
    """The tags of each page (image file directory), in file order."""
    # Mapped, not read: a decoded file of a thousand pages is gigabytes, and
    # each slice then costs only the bytes it takes.
    with open(path, "rb") as f:
        if os.fstat(f.fileno()).st_size < 8:
            raise TiffError("%s is not a classic TIFF file" % path)
        data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
    if data[:4] == b"II*\0":
        order = "<"
    elif data[:4] == b"MM\0*":
        order = ">"
    else:
        raise TiffError("%s is not a classic TIFF file" % path)
    pages = []
    offset = _u32(order, data[4:8])
    seen = set()
    while offset:
        if offset in seen or offset + 2 > len(data):
            raise TiffError("%s: bad directory offset %d" % (path, offset))
        seen.add(offset)
        (count,) = struct.unpack(order + "H", data[offset:offset + 2])
        tags = {}
        for i in range(count):
            entry = data[offset + 2 + 12 * i:offset + 14 + 12 * i]
            if len(entry) < 12:
                raise TiffError("%s: directory past the end of the file" % path)
            tag, kind, n = struct.unpack(order + "HHI", entry[:8])
            tags[tag] = _values(data, order, kind, n, entry[8:12])
        pages.append(tags)
        end = offset + 2 + 12 * count
        offset = _u32(order, data[end:end + 4])
    return data, pages


def first(tags, tag, default=None):
    value = tags.get(tag)
    if value is None:
        return default
    return value[0] if isinstance(value, list) else value


def dpi(tags, tag):
    value = first(tags, tag)
    if not value or value[1] == 0:
        return None
    return value[0] / value[1]


def page_rows(data, tags):
    """The page's pixel rows, packed one bit a pixel, from an uncompressed file."""
    if first(tags, 259, COMPRESSION_NONE) != COMPRESSION_NONE:
        raise TiffError("decoded page is still compressed")
    if first(tags, 258, 1) != 1 or first(tags, 277, 1) != 1:
        raise TiffError("not a bilevel page")
    width, length = first(tags, 256), first(tags, 257)
    row_bytes = (width + 7) // 8
    strips = b"".join(
        data[o:o + n] for o, n in zip(tags.get(273) or [], tags.get(279) or []))
    if len(strips) < row_bytes * length:
        raise TiffError("page data shorter than %dx%d pixels" % (width, length))
    pixels = strips[:row_bytes * length]
    if first(tags, 262, 0) == 1:  # min-is-black: the same picture, inverted bits
        pixels = pixels.translate(INVERTED)
    return width, length, row_bytes, pixels


def differing_pixels(a, b, width, length, row_bytes):
    if a == b:
        return 0
    pad = row_bytes * 8 - width
    last_mask = (0xFF << pad) & 0xFF if pad else 0xFF
    diff = 0
    for row in range(length):
        start = row * row_bytes
        ra = int.from_bytes(a[start:start + row_bytes], "big")
        rb = int.from_bytes(b[start:start + row_bytes], "big")
        x = ra ^ rb
        if x:
            x &= ((1 << (8 * row_bytes)) - 1) ^ (0xFF ^ last_mask)
            diff += bin(x).count("1")
    return diff


def decoded(path, folder):
    out = os.path.join(folder, os.path.basename(path) + ".raw.tif")
    result = subprocess.run(["tiffcp", "-c", "none", path, out],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True)
    if result.returncode != 0:
        raise TiffError("tiffcp cannot decode %s: %s" % (path, result.stderr.strip()))
    return read_pages(out)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--max-diff", type=float, default=0.001,
                        help="largest fraction of a page's pixels that may differ")
    parser.add_argument("--label", default=None, help="name the document in the lines")
    parser.add_argument("reference")
    parser.add_argument("candidate")
    args = parser.parse_args(argv)
    label = args.label or os.path.basename(args.candidate)
    failed = 0

    def report(ok, text):
        nonlocal failed
        print("%s %s: %s" % ("ok:" if ok else "FAIL:", label, text))
        failed += 0 if ok else 1

    try:
        _, ref_pages = read_pages(args.reference)
        _, cand_pages = read_pages(args.candidate)
        with tempfile.TemporaryDirectory() as folder:
            ref_data, ref_raw = decoded(args.reference, folder)
            cand_data, cand_raw = decoded(args.candidate, folder)
    except (OSError, TiffError) as e:
        print("FAIL: %s: %s" % (label, e))
        return 2

    report(len(ref_pages) == len(cand_pages) == len(ref_raw) == len(cand_raw),
           "%d pages, reference %d" % (len(cand_pages), len(ref_pages)))
    for number, (ref, cand, ref_d, cand_d) in enumerate(
            zip(ref_pages, cand_pages, ref_raw, cand_raw), start=1):
        page = "page %d" % number
        compression = first(cand, 259)
        report(compression == COMPRESSION_CCITT_G4 and first(ref, 259) == COMPRESSION_CCITT_G4,
               "%s compression %s (4 = CCITT G4)" % (page, compression))
        resolution = (dpi(cand, 282), dpi(cand, 283), first(cand, 296, RESOLUTION_UNIT_INCH))
        report(resolution == (300, 300, RESOLUTION_UNIT_INCH),
               "%s resolution %s x %s dpi" % (page, resolution[0], resolution[1]))
        size, ref_size = (first(cand, 256), first(cand, 257)), (first(ref, 256), first(ref, 257))
        report(size == ref_size, "%s %dx%d pixels, reference %dx%d" % ((page,) + size + ref_size))
        if size != ref_size:
            continue
        try:
            width, length, row_bytes, ref_pixels = page_rows(ref_data, ref_d)
            _, _, _, cand_pixels = page_rows(cand_data, cand_d)
        except TiffError as e:
            report(False, "%s: %s" % (page, e))
            continue
        diff = differing_pixels(ref_pixels, cand_pixels, width, length, row_bytes)
        fraction = diff / float(width * length)
        report(fraction <= args.max_diff,
               "%s %d of %d pixels differ (%.4f %%, at most %.4f %%)"
               % (page, diff, width * length, 100 * fraction, 100 * args.max_diff))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
