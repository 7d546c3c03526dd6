#!/usr/bin/env python3
# SPDX-License-Identifier: AGPL-3.0-or-later
"""Checks that a built PexaPluginPdfToImage.exe carries the resources the
installer and Windows read from it: version block, message strings, manifest.

Usage: check_pe_resources.py EXE
Prints one line per finding; exits 1 on the first broken expectation set.
"""
import os
import re
import struct
import sys

RT_ICON = 3
RT_DIALOG = 5
RT_STRING = 6
RT_GROUP_ICON = 14
RT_VERSION = 16
RT_MANIFEST = 24
LANG_EN_US = 0x0409

EXPECTED_STRINGS = {
    132: "Cannot load PexaPort",
    133: " Cannot detect <Quillora> printers. The installation is canceled.",
    134: "Failed: ",
    135: "The settings could not be saved: ",
    136: "The settings could not be read: ",
}


def project_version():
    """The version that project() in the top CMakeLists.txt gives."""
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    with open(os.path.join(root, "CMakeLists.txt"), encoding="utf-8") as f:
        match = re.search(r"project\(\s*\S+\s+VERSION\s+([0-9.]+)", f.read())
    parts = [int(p) for p in match.group(1).split(".")]
    return tuple(parts + [0] * (4 - len(parts)))


EXPECTED_VERSION = project_version()
EXPECTED_VERSION_TEXT = ", ".join(str(p) for p in EXPECTED_VERSION)
EXPECTED_VERSION_STRINGS = {
    "FileVersion": EXPECTED_VERSION_TEXT,
    "ProductVersion": EXPECTED_VERSION_TEXT,
    "FileDescription": "PDF To Image Plug-in",
    "InternalName": "PexaPluginPdfToImage.exe",
    "OriginalFilename": "PexaPluginPdfToImage.exe",
}


# Dialog template 102, as the configuration dialog's description gives it.
WS_CHILD_VISIBLE = 0x50000000
EXPECTED_DIALOG = {
    "style": 0x90C800C8,  # WS_POPUP|WS_VISIBLE|WS_CAPTION|WS_SYSMENU|DS_MODALFRAME|DS_SETFONT|DS_FIXEDSYS
    "ex_style": 0x00040000,  # WS_EX_APPWINDOW
    "rect": (0, 0, 320, 90),
    "caption": "PexaPlugin PdfToImage",
    "font": (8, 0, 0, 1, "MS Shell Dlg"),
    # id, window class atom (0x80 button, 0x81 edit, 0x82 static), text,
    # rect, style
    "controls": [
        (-1, 0x82, "Destination: ", (14, 14, 42, 8), WS_CHILD_VISIBLE | 0x00020000),
        (1000, 0x80, "Use a different output folder:", (14, 29, 111, 10),
         WS_CHILD_VISIBLE | 0x00010000 | 0x3),
        (1001, 0x81, "", (14, 42, 280, 14), WS_CHILD_VISIBLE | 0x00800000 | 0x00010000 | 0x80),
        (1002, 0x80, "...", (295, 41, 18, 14), WS_CHILD_VISIBLE | 0x00010000 | 0x300),
        (1, 0x80, "OK", (209, 69, 50, 14), WS_CHILD_VISIBLE | 0x00010000 | 0x1),
        (2, 0x80, "Cancel", (263, 69, 50, 14), WS_CHILD_VISIBLE | 0x00010000),
    ],
}
EXPECTED_ICON_IMAGES = sorted([(48, 8), (48, 32), (32, 8), (32, 32), (16, 8), (16, 32)])


class PeImage:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        coff = pe + 4
        sections, = struct.unpack_from("<H", data, coff + 2)
        opt_size, = struct.unpack_from("<H", data, coff + 16)
        opt = coff + 20
        magic, = struct.unpack_from("<H", data, opt)
        # The data directories start later in PE32+ (64-bit fields).
        dirs = opt + (96 if magic == 0x10B else 112)
        self.rsrc_rva, self.rsrc_size = struct.unpack_from("<II", data, dirs + 2 * 8)
        self.sections = []
        sec = opt + opt_size
        for i in range(sections):
            vsize, vaddr, rsize, roff = struct.unpack_from("<IIII", data, sec + 40 * i + 8)
            self.sections.append((vaddr, max(vsize, rsize), roff))

    def offset(self, rva):
        for vaddr, size, roff in self.sections:
            if vaddr <= rva < vaddr + size:
                return rva - vaddr + roff
        raise ValueError("RVA 0x%x is in no section" % rva)

    def resources(self):
        """Yields (type, name, language, bytes) for every resource with
        numeric type and name."""
        if not self.rsrc_rva:
            return
        base = self.offset(self.rsrc_rva)

        def entries(dir_off):
            named, ids = struct.unpack_from("<HH", self.data, base + dir_off + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, base + dir_off + 16 + 8 * i)
                yield ident, target

        for rtype, t in entries(0):
            for name, n in entries(t & 0x7FFFFFFF):
                for lang, leaf in entries(n & 0x7FFFFFFF):
                    rva, size = struct.unpack_from("<II", self.data, base + leaf)
                    off = self.offset(rva)
                    yield rtype, name, lang, self.data[off:off + size]


def utf16z(data, pos):
    end = pos
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def align4(n):
    return (n + 3) & ~3


def version_nodes(data, pos, end, path):
    """Walks the VS_VERSIONINFO tree; yields (path, key, value bytes, type)."""
    while pos < end:
        length, value_len, vtype = struct.unpack_from("<HHH", data, pos)
        if length == 0:
            break
        key, after_key = utf16z(data, pos + 6)
        value_pos = align4(after_key)
        value_bytes = value_len * 2 if vtype == 1 else value_len
        yield path, key, data[value_pos:value_pos + value_bytes], vtype
        children = align4(value_pos + value_bytes)
        yield from version_nodes(data, children, pos + length, path + [key])
        pos = align4(pos + length)


def sz_or_ord(data, pos):
    """A DLGTEMPLATEEX name: (value, next position); an ordinal is an int."""
    first, = struct.unpack_from("<H", data, pos)
    if first == 0xFFFF:
        return struct.unpack_from("<H", data, pos + 2)[0], pos + 4
    return utf16z(data, pos)


def parse_dialog(blob):
    ver, sig, _help, ex_style, style, count, x, y, cx, cy = struct.unpack_from(
        "<HHIIIHhhhh", blob, 0)
    if ver != 1 or sig != 0xFFFF:
        raise ValueError("dialog 102 is no DLGTEMPLATEEX")
    pos = 26
    _menu, pos = sz_or_ord(blob, pos)
    _cls, pos = sz_or_ord(blob, pos)
    caption, pos = utf16z(blob, pos)
    points, weight, italic, charset = struct.unpack_from("<HHBB", blob, pos)
    face, pos = utf16z(blob, pos + 6)
    controls = []
    for _ in range(count):
        pos = align4(pos)
        _help, _ex, cstyle, cx_, cy_, cw, ch, cid = struct.unpack_from("<IIIhhhhi", blob, pos)
        cls, pos = sz_or_ord(blob, pos + 24)
        # A class by name is the same class as by its atom.
        if isinstance(cls, str):
            cls = {"BUTTON": 0x80, "EDIT": 0x81, "STATIC": 0x82}.get(cls.upper(), cls)
        text, pos = sz_or_ord(blob, pos)
        extra, = struct.unpack_from("<H", blob, pos)
        pos += 2 + extra
        controls.append((cid, cls, text, (cx_, cy_, cw, ch), cstyle))
    return {"style": style, "ex_style": ex_style, "rect": (x, y, cx, cy), "caption": caption,
            "font": (points, weight, italic, charset, face), "controls": controls}


def check(exe):
    with open(exe, "rb") as f:
        image = PeImage(f.read())
    found = {}
    for rtype, name, lang, blob in image.resources():
        found[(rtype, name)] = (lang, blob)

    problems = []

    # Strings come in blocks of 16; block n holds ids (n-1)*16 .. n*16-1.
    for ident, want in EXPECTED_STRINGS.items():
        entry = found.get((RT_STRING, ident // 16 + 1))
        if entry is None:
            problems.append("string %d: no string block" % ident)
            continue
        lang, blob = entry
        pos = 0
        for _ in range(ident % 16):
            count, = struct.unpack_from("<H", blob, pos)
            pos += 2 + 2 * count
        count, = struct.unpack_from("<H", blob, pos)
        got = blob[pos + 2:pos + 2 + 2 * count].decode("utf-16-le")
        if got != want or lang != LANG_EN_US:
            problems.append("string %d: %r (language 0x%04x), want %r" % (ident, got, lang, want))
        else:
            print("string %d: %r" % (ident, got))

    entry = found.get((RT_VERSION, 1))
    if entry is None:
        problems.append("no version resource")
    else:
        lang, blob = entry
        if lang != LANG_EN_US:
            problems.append("version resource language 0x%04x" % lang)
        strings = {}
        translation = None
        for path, key, value, vtype in version_nodes(blob, 0, len(blob), []):
            if key == "VS_VERSION_INFO":
                sig, _, fms, fls, pms, pls = struct.unpack_from("<IIIIII", value, 0)
                fixed_file = (fms >> 16, fms & 0xFFFF, fls >> 16, fls & 0xFFFF)
                fixed_product = (pms >> 16, pms & 0xFFFF, pls >> 16, pls & 0xFFFF)
                if sig != 0xFEEF04BD:
                    problems.append("VS_FIXEDFILEINFO signature 0x%08x" % sig)
                for what, got in (("FILEVERSION", fixed_file), ("PRODUCTVERSION", fixed_product)):
                    if got != EXPECTED_VERSION:
                        problems.append("%s %s, want %s" % (what, got, EXPECTED_VERSION))
                    else:
                        print("%s %s" % (what, ",".join(map(str, got))))
            elif len(path) == 3 and path[1] == "StringFileInfo":
                strings[key] = value.decode("utf-16-le").rstrip("\0")
                if path[-1].lower() != "040904e4":
                    problems.append("string block %s, want 040904e4" % path[-1])
            elif key == "Translation":
                translation = struct.unpack_from("<HH", value, 0)
        for key, want in EXPECTED_VERSION_STRINGS.items():
            got = strings.get(key)
            if got != want:
                problems.append("version string %s: %r, want %r" % (key, got, want))
            else:
                print("version string %s: %r" % (key, got))
        if translation != (LANG_EN_US, 1252):
            problems.append("Translation %s, want (0x0409, 1252)" % (translation,))
        else:
            print("Translation 0x0409, 1252")

    entry = found.get((RT_MANIFEST, 1))
    if entry is None:
        problems.append("no manifest with id 1")
    else:
        text = entry[1].decode("utf-8", "replace")
        if 'level="asInvoker"' not in text or 'uiAccess="false"' not in text:
            problems.append("manifest lacks asInvoker/uiAccess=false")
        elif "Common-Controls" in text:
            problems.append("manifest depends on the common controls")
        else:
            print("manifest 1: asInvoker, uiAccess false, no common-controls dependency")

    entry = found.get((RT_DIALOG, 102))
    if entry is None:
        problems.append("no dialog template 102")
    else:
        dialog = parse_dialog(entry[1])
        for key, want in EXPECTED_DIALOG.items():
            got = dialog[key]
            if got != want:
                problems.append("dialog 102 %s: %r, want %r" % (key, got, want))
        if not [p for p in problems if p.startswith("dialog 102")]:
            print("dialog 102: styles, font, caption and %d controls as described"
                  % len(dialog["controls"]))

    entry = found.get((RT_GROUP_ICON, 131))
    if entry is None:
        problems.append("no icon group 131")
    else:
        blob = entry[1]
        _reserved, kind, count = struct.unpack_from("<HHH", blob, 0)
        images = []
        for i in range(count):
            width, _h, _colours, _r, _planes, bits, _size, ident = struct.unpack_from(
                "<BBBBHHIH", blob, 6 + 14 * i)
            images.append((width or 256, bits))
            if (RT_ICON, ident) not in found:
                problems.append("icon group 131 names a missing icon %d" % ident)
        if kind != 1 or sorted(images) != EXPECTED_ICON_IMAGES:
            problems.append("icon group 131: %r, want %r" % (sorted(images), EXPECTED_ICON_IMAGES))
        else:
            print("icon group 131: 48, 32 and 16 pixels at 8 and 32 bits")

    for p in problems:
        print("PROBLEM: " + p)
    return not problems


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: check_pe_resources.py EXE")
    try:
        ok = check(sys.argv[1])
    except (OSError, ValueError, struct.error, UnicodeDecodeError) as e:
        print("PROBLEM: %s: %s" % (sys.argv[1], e))
        ok = False
    sys.exit(0 if ok else 1)
