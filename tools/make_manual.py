#!/usr/bin/python3
"""Generates the technical manual data of the sample game.

Writes two ZIP archives, byte for byte the same on every run:

  resources/book.zip
      The Simplified Chinese manual files that the installer carries: 112
      entries, all below the folder book/ (14 folder entries; HTML pages,
      style sheets, PNG, JPG and SVG images).

  sample-game/TechnicalManual/package.nw
      The English manual package as the sample game ships it: an NW.js
      application with package.json at its root and the manual below
      book/.  It holds an English file at every path that book.zip holds,
      plus files that the translation leaves alone (scripts, data, icons,
      textures, thumbnails).

Everything is made here: the texts are our own, the images are drawn by
the small PNG and baseline JPEG writers below, with fixed seeds.  Only the
Python standard library is used (Python 3.9 or later).  Raster images that
carry a Chinese label draw it as block marks, one per character (the
generator has no CJK font); the SVG diagrams carry real Chinese text.

The archives use fixed entry order, fixed timestamps (2020-01-01 00:00:00)
and Deflate level 9.  The bytes can still change with the zlib build or the
maths library (the JPEG transform uses floating point), so regenerate and
commit both archives together, and re-run the check:

    /usr/bin/python3 tools/make_manual.py            # write both archives
    /usr/bin/python3 tools/make_manual.py --verify   # also check them

--verify opens both archives with zipfile and, with the 7-Zip console
program of node_modules/7zip-bin (copied to a temporary folder first),
tests them and replays the installer's archiver steps: unpack book.zip
into temp/, add ./temp/* to a copy of package.nw, then check that every
book.zip entry replaced its English twin and nothing else changed.
Expect 7-Zip to rewrite the whole package when it adds: it sorts the
entries by name, recompresses the added files (storing those that do not
shrink) and gives them an NTFS time field holding the time of the install,
so the installed package's bytes and MD5 differ from one install to the
next even though every entry's content is fixed.
"""

import hashlib
import html
import io
import json
import math
import os
import random
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BOOK_ZIP = os.path.join(ROOT, "resources", "book.zip")
PACKAGE_NW = os.path.join(ROOT, "sample-game", "TechnicalManual", "package.nw")
SEVEN_ZIP = os.path.join(ROOT, "node_modules", "7zip-bin", "linux", "x64", "7za")
ZIP_TIME = (2020, 1, 1, 0, 0, 0)

# ---------------------------------------------------------------------------
# Raster images: an RGB canvas, a PNG writer and a baseline JPEG writer.
# ---------------------------------------------------------------------------

# 5x7 capital letters, digits and a few signs, one string of 7 rows per
# glyph.  Lower case is drawn with the capitals.
FONT_5X7 = {
    "A": ".###. #...# #...# ##### #...# #...# #...#",
    "B": "####. #...# #...# ####. #...# #...# ####.",
    "C": ".###. #...# #.... #.... #.... #...# .###.",
    "D": "####. #...# #...# #...# #...# #...# ####.",
    "E": "##### #.... #.... ####. #.... #.... #####",
    "F": "##### #.... #.... ####. #.... #.... #....",
    "G": ".###. #...# #.... #.### #...# #...# .####",
    "H": "#...# #...# #...# ##### #...# #...# #...#",
    "I": ".###. ..#.. ..#.. ..#.. ..#.. ..#.. .###.",
    "J": "..### ...#. ...#. ...#. ...#. #..#. .##..",
    "K": "#...# #..#. #.#.. ##... #.#.. #..#. #...#",
    "L": "#.... #.... #.... #.... #.... #.... #####",
    "M": "#...# ##.## #.#.# #.#.# #...# #...# #...#",
    "N": "#...# #...# ##..# #.#.# #..## #...# #...#",
    "O": ".###. #...# #...# #...# #...# #...# .###.",
    "P": "####. #...# #...# ####. #.... #.... #....",
    "Q": ".###. #...# #...# #...# #.#.# #..#. .##.#",
    "R": "####. #...# #...# ####. #.#.. #..#. #...#",
    "S": ".#### #.... #.... .###. ....# ....# ####.",
    "T": "##### ..#.. ..#.. ..#.. ..#.. ..#.. ..#..",
    "U": "#...# #...# #...# #...# #...# #...# .###.",
    "V": "#...# #...# #...# #...# #...# .#.#. ..#..",
    "W": "#...# #...# #...# #.#.# #.#.# #.#.# .#.#.",
    "X": "#...# #...# .#.#. ..#.. .#.#. #...# #...#",
    "Y": "#...# #...# .#.#. ..#.. ..#.. ..#.. ..#..",
    "Z": "##### ....# ...#. ..#.. .#... #.... #####",
    "0": ".###. #...# #..## #.#.# ##..# #...# .###.",
    "1": "..#.. .##.. ..#.. ..#.. ..#.. ..#.. .###.",
    "2": ".###. #...# ....# ...#. ..#.. .#... #####",
    "3": "##### ...#. ..#.. ...#. ....# #...# .###.",
    "4": "...#. ..##. .#.#. #..#. ##### ...#. ...#.",
    "5": "##### #.... ####. ....# ....# #...# .###.",
    "6": "..##. .#... #.... ####. #...# #...# .###.",
    "7": "##### ....# ...#. ..#.. .#... .#... .#...",
    "8": ".###. #...# #...# .###. #...# #...# .###.",
    "9": ".###. #...# #...# .#### ....# ...#. .##..",
    " ": "..... ..... ..... ..... ..... ..... .....",
    "-": "..... ..... ..... ##### ..... ..... .....",
    ".": "..... ..... ..... ..... ..... .##.. .##..",
    ",": "..... ..... ..... ..... .##.. ..#.. .#...",
    ":": "..... .##.. .##.. ..... .##.. .##.. .....",
    "/": "....# ....# ...#. ..#.. .#... #.... #....",
    "%": "##..# ##..# ...#. ..#.. .#... #..## #..##",
    "+": "..... ..#.. ..#.. ##### ..#.. ..#.. .....",
    "(": "...#. ..#.. .#... .#... .#... ..#.. ...#.",
    ")": ".#... ..#.. ...#. ...#. ...#. ..#.. .#...",
    "#": ".#.#. .#.#. ##### .#.#. ##### .#.#. .#.#.",
    "&": ".##.. #..#. #.#.. .#... #.#.# #..#. .##.#",
    "'": "..#.. ..#.. .#... ..... ..... ..... .....",
}
FONT_5X7 = {ch: [row for row in rows.split()] for ch, rows in FONT_5X7.items()}

# The generator carries no CJK font, so a label in Chinese is drawn as one
# block mark per character, laid out like a line of 11x11 glyphs.  The mark
# is derived from the code point: the same character always looks the same,
# and a Chinese label can never be mistaken for the English one.
CJK_CELL = 11


def cjk_mark(ch):
    rng = random.Random("glyph:%04X" % ord(ch))
    cells = [[False] * 10 for _ in range(10)]
    split = rng.randrange(3)  # whole, left/right, top/bottom
    if split == 0:
        parts = [(0, 0, 10, 10)]
    elif split == 1:
        mid = 3 + rng.randrange(2)
        parts = [(0, 0, mid, 10), (mid + 1, 0, 10, 10)]
    else:
        mid = 3 + rng.randrange(3)
        parts = [(0, 0, 10, mid), (0, mid + 1, 10, 10)]
    for x0, y0, x1, y1 in parts:
        rows = sorted(rng.sample(range(y0, y1), min(y1 - y0, 2 + rng.randrange(2))))
        for y in rows:
            for x in range(x0 + rng.randrange(2), x1 - rng.randrange(2)):
                cells[y][x] = True
        for x in rng.sample(range(x0, x1), min(x1 - x0, 1 + rng.randrange(2))):
            for y in range(y0 + rng.randrange(2), y1 - rng.randrange(2)):
                cells[y][x] = True
    return cells


def text_width(text, scale=1):
    width = 0
    for ch in text:
        width += (CJK_CELL + 1) * scale if ord(ch) > 0x2E7F else 6 * scale
    return max(0, width - scale)


class Canvas:
    """RGB pixels in one bytearray, row after row, 3 bytes a pixel."""

    def __init__(self, width, height, colour=(0, 0, 0)):
        self.w, self.h = width, height
        self.px = bytearray(bytes(colour) * (width * height))

    def rect(self, x, y, w, h, colour):
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(self.w, x + w), min(self.h, y + h)
        if x1 <= x0 or y1 <= y0:
            return
        run = bytes(colour) * (x1 - x0)
        for row in range(y0, y1):
            start = (row * self.w + x0) * 3
            self.px[start:start + len(run)] = run

    def frame(self, x, y, w, h, colour, t=1):
        self.rect(x, y, w, t, colour)
        self.rect(x, y + h - t, w, t, colour)
        self.rect(x, y, t, h, colour)
        self.rect(x + w - t, y, t, h, colour)

    def vgradient(self, x, y, w, h, top, bottom):
        for i in range(h):
            f = i / max(1, h - 1)
            c = tuple(int(a + (b - a) * f) for a, b in zip(top, bottom))
            self.rect(x, y + i, w, 1, c)

    def hspans(self, spans, colour):
        """Fill a list of (row, x0, x1) spans."""
        for row, x0, x1 in spans:
            self.rect(x0, row, x1 - x0, 1, colour)

    def disc(self, cx, cy, r, colour, upper_only=False):
        bottom = cy if upper_only else cy + r
        for row in range(cy - r, bottom + 1):
            d = r * r - (row - cy) ** 2
            if d >= 0:
                half = int(math.sqrt(d))
                self.rect(cx - half, row, 2 * half + 1, 1, colour)

    def ring(self, cx, cy, r, colour, t=1):
        steps = max(24, int(r * 7))
        for i in range(steps):
            a = 2 * math.pi * i / steps
            self.rect(int(cx + r * math.cos(a)), int(cy + r * math.sin(a)), t, t, colour)

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for row in range(max(0, int(min(ys))), min(self.h, int(max(ys)) + 1)):
            yc = row + 0.5
            xs = []
            for (xa, ya), (xb, yb) in zip(points, points[1:] + points[:1]):
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                self.rect(int(round(a)), row, int(round(b)) - int(round(a)), 1, colour)

    def line(self, x0, y0, x1, y1, colour, t=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i // n
            y = y0 + (y1 - y0) * i // n
            self.rect(x - t // 2, y - t // 2, t, t, colour)

    def text(self, x, y, text, colour, scale=1):
        """Draws a label; y is the top of the line (7 pixels per scale)."""
        for ch in text:
            if ord(ch) > 0x2E7F:
                top = y - 2 * scale
                for r, row in enumerate(cjk_mark(ch)):
                    for c, on in enumerate(row):
                        if on:
                            self.rect(x + c * scale, top + r * scale, scale, scale, colour)
                x += (CJK_CELL + 1) * scale
                continue
            glyph = FONT_5X7.get(ch.upper(), FONT_5X7["#"])
            for r, row in enumerate(glyph):
                for c, bit in enumerate(row):
                    if bit == "#":
                        self.rect(x + c * scale, y + r * scale, scale, scale, colour)
            x += 6 * scale

    def grain(self, rng, bits, x=0, y=0, w=None, h=None):
        """Adds centred random noise of `bits` bits to a rectangle.

        Film grain, sensor noise and worn plating all come from here; it is
        also what gives the images their weight, as noise does not deflate.
        """
        w = self.w - x if w is None else w
        h = self.h - y if h is None else h
        mask = (1 << bits) - 1
        offset = [(i & mask) - mask // 2 for i in range(256)]
        clamp = [0] * 64 + list(range(256)) + [255] * 64
        n = w * 3
        for row in range(y, y + h):
            start = (row * self.w + x) * 3
            noise = rng.randbytes(n)
            old = self.px[start:start + n]
            self.px[start:start + n] = bytes([clamp[64 + v + offset[d]] for v, d in zip(old, noise)])

    def stars(self, rng, count, palette=((255, 255, 255),)):
        for _ in range(count):
            x, y = rng.randrange(self.w), rng.randrange(self.h)
            size = 2 if rng.random() < 0.12 else 1
            self.rect(x, y, size, size, palette[rng.randrange(len(palette))])

    def pixel(self, x, y):
        i = (y * self.w + x) * 3
        return self.px[i], self.px[i + 1], self.px[i + 2]


def png_bytes(canvas):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    stride = canvas.w * 3
    raw = bytearray()
    for row in range(canvas.h):
        raw.append(0)  # filter: none
        raw += canvas.px[row * stride:(row + 1) * stride]
    header = struct.pack(">IIBBBBB", canvas.w, canvas.h, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- baseline JPEG (JFIF, YCbCr 4:2:0, Huffman tables built per image) -----

ZIGZAG = [
    0, 1, 8, 16, 9, 2, 3, 10, 17, 24, 32, 25, 18, 11, 4, 5,
    12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6, 7, 14, 21, 28,
    35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
    58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
]
LUMA_Q = [
    16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
    14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
    18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
    49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99,
]
CHROMA_Q = [
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
    24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
] + [99] * 32
DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) * 0.5 * math.cos((2 * x + 1) * u * math.pi / 16)
        for x in range(8)] for u in range(8)]


def scaled_quant(base, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(255, max(1, (q * scale + 50) // 100)) for q in base]


def fdct_quant(block, q):
    """8x8 forward DCT of level-shifted samples, quantised, in zigzag order."""
    rows = []
    for y in range(8):
        r = block[y * 8:y * 8 + 8]
        rows.append([sum(m * v for m, v in zip(DCT[u], r)) for u in range(8)])
    out = [0] * 64
    for u in range(8):
        col = [rows[y][u] for y in range(8)]
        for v in range(8):
            i = v * 8 + u
            out[i] = int(round(sum(m * c for m, c in zip(DCT[v], col)) / q[i]))
    return [out[z] for z in ZIGZAG]


def magnitude(value):
    """(category, extra bits) of a DC difference or AC coefficient."""
    if value == 0:
        return 0, 0
    size = abs(value).bit_length()
    return size, value if value > 0 else value + (1 << size) - 1


def huffman_lengths(freq):
    """Code lengths limited to 16 bits, after the JPEG standard's own method."""
    freq = dict(freq)
    freq[256] = 1  # reserves the all-ones code
    size = {s: 0 for s in freq}
    others = {s: None for s in freq}
    live = dict(freq)
    while len(live) > 1:
        v1 = min(live, key=lambda s: (live[s], -s))
        f1 = live.pop(v1)
        v2 = min(live, key=lambda s: (live[s], -s))
        live[v1] = f1 + live.pop(v2)  # v1 heads the merged chain
        s = v1
        size[s] += 1
        while others[s] is not None:
            s = others[s]
            size[s] += 1
        others[s] = v2
        s = v2
        size[s] += 1
        while others[s] is not None:
            s = others[s]
            size[s] += 1
    bits = [0] * 33
    for s in size:
        bits[size[s]] += 1
    i = 32
    while i > 16:
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
        i -= 1
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1  # drop the reserved symbol again
    symbols = sorted((s for s in size if s != 256), key=lambda s: (size[s], s))
    return bits[1:17], symbols


def huffman_codes(bits, symbols):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


def jpeg_bytes(canvas, quality=85):
    w, h = canvas.w, canvas.h
    pw, ph = (w + 15) // 16 * 16, (h + 15) // 16 * 16
    ys, cbs, crs = [], [], []
    for y in range(ph):
        sy = min(y, h - 1)
        for x in range(pw):
            r, g, b = canvas.pixel(min(x, w - 1), sy)
            ys.append(0.299 * r + 0.587 * g + 0.114 * b - 128)
            cbs.append(-0.168736 * r - 0.331264 * g + 0.5 * b)
            crs.append(0.5 * r - 0.418688 * g - 0.081312 * b)
    qy, qc = scaled_quant(LUMA_Q, quality), scaled_quant(CHROMA_Q, quality)
    cw = pw // 2

    def chroma(plane):
        out = []
        for y in range(0, ph, 2):
            for x in range(0, pw, 2):
                i = y * pw + x
                out.append((plane[i] + plane[i + 1] + plane[i + pw] + plane[i + pw + 1]) / 4)
        return out

    cb, cr = chroma(cbs), chroma(crs)

    # First pass: coefficients as (table, symbol, extra bits, extra length).
    stream = []
    freq = [dict(), dict(), dict(), dict()]  # DC luma, AC luma, DC chroma, AC chroma
    last = [0, 0, 0]

    def emit_block(coefs, comp, table):
        dc, ac = table * 2, table * 2 + 1
        size, extra = magnitude(coefs[0] - last[comp])
        last[comp] = coefs[0]
        stream.append((dc, size, extra, size))
        freq[dc][size] = freq[dc].get(size, 0) + 1
        run = 0
        for k in range(1, 64):
            c = coefs[k]
            if c == 0:
                run += 1
                continue
            while run > 15:
                stream.append((ac, 0xF0, 0, 0))
                freq[ac][0xF0] = freq[ac].get(0xF0, 0) + 1
                run -= 16
            size, extra = magnitude(c)
            sym = (run << 4) | size
            stream.append((ac, sym, extra, size))
            freq[ac][sym] = freq[ac].get(sym, 0) + 1
            run = 0
        if run:
            stream.append((ac, 0x00, 0, 0))
            freq[ac][0] = freq[ac].get(0, 0) + 1

    for my in range(0, ph, 16):
        for mx in range(0, pw, 16):
            for by, bx in ((0, 0), (0, 8), (8, 0), (8, 8)):
                block = []
                for y in range(my + by, my + by + 8):
                    block += ys[y * pw + mx + bx:y * pw + mx + bx + 8]
                emit_block(fdct_quant(block, qy), 0, 0)
            for comp, plane in ((1, cb), (2, cr)):
                block = []
                for y in range(my // 2, my // 2 + 8):
                    block += plane[y * cw + mx // 2:y * cw + mx // 2 + 8]
                emit_block(fdct_quant(block, qc), comp, 1)

    tables = [huffman_lengths(f) for f in freq]
    codes = [huffman_codes(b, s) for b, s in tables]

    # Second pass: the entropy-coded segment, with 0xFF bytes stuffed.
    out = bytearray()
    acc, nbits = 0, 0
    for table, sym, extra, elen in stream:
        code, length = codes[table][sym]
        acc = (acc << length) | code
        nbits += length
        if elen:
            acc = (acc << elen) | extra
            nbits += elen
        while nbits >= 8:
            nbits -= 8
            byte = (acc >> nbits) & 0xFF
            out.append(byte)
            if byte == 0xFF:
                out.append(0)
        acc &= (1 << nbits) - 1
    if nbits:
        byte = ((acc << (8 - nbits)) | ((1 << (8 - nbits)) - 1)) & 0xFF
        out.append(byte)
        if byte == 0xFF:
            out.append(0)

    def segment(marker, payload):
        return bytes([0xFF, marker]) + struct.pack(">H", len(payload) + 2) + payload

    jfif = segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    dqt = segment(0xDB, bytes([0]) + bytes(qy[z] for z in ZIGZAG)
                  + bytes([1]) + bytes(qc[z] for z in ZIGZAG))
    sof = segment(0xC0, struct.pack(">BHHB", 8, h, w, 3)
                  + bytes([1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]))
    dht = b""
    for cls_id, (bits, symbols) in zip((0x00, 0x10, 0x01, 0x11), tables):
        dht += segment(0xC4, bytes([cls_id]) + bytes(bits) + bytes(symbols))
    sos = segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    return b"\xff\xd8" + jfif + dqt + sof + dht + sos + bytes(out) + b"\xff\xd9"

# ---------------------------------------------------------------------------
# The manual's text, in English and Simplified Chinese.  Each text field is
# a pair (English, Chinese); T() picks the language.
# ---------------------------------------------------------------------------

LANGS = ("en", "zh")


def T(pair, lang):
    return pair[0] if lang == "en" else pair[1]


BOOK_TITLE = ("Velmarra Technical Manual", "Velmarra 技术手册")
CHAPTERS = [
    # folder, title, one-line summary
    ("ships", ("Starships", "星舰"),
     ("Every hull you can build, from the smallest scout to the fleet carrier.",
      "所有可建造的舰体，从最小的侦察舰到舰队航母。")),
    ("colonies", ("Colonies", "殖民地"),
     ("The settlements you found, what they produce and what they need.",
      "你所建立的定居点，它们的产出与需求。")),
    ("controls", ("Controls", "操作"),
     ("Camera, selection, orders and the keyboard reference.",
      "视角、选取、指令以及快捷键一览。")),
    ("systems", ("Ship and colony systems", "舰船与殖民地系统"),
     ("Power, life support, shields, jump drives, trade, research and morale.",
      "能源、生命维持、护盾、跃迁引擎、贸易、科研与士气。")),
    ("appendix", ("Appendices", "附录"),
     ("Ranks, resources, frequently asked questions and troubleshooting.",
      "军衔、资源、常见问题与故障排除。")),
]

SHIPS = [
    {"id": "lark", "name": ("Lark-class scout", "云雀级侦察舰"), "role": ("Reconnaissance", "侦察"),
     "stats": (6, 48, 220, 20, 14, 900),
     "parts": [("Bridge", "舰桥"), ("Sensor mast", "传感桅杆"), ("Jump drive", "跃迁引擎")],
     "text": [
         ("The Lark is the smallest hull that can carry a jump drive, and almost everything about it "
          "has been sacrificed for range. Its long sensor mast can resolve a colony's heat signature "
          "from three systems away, which makes it the first ship most commanders build.",
          "云雀级是能够搭载跃迁引擎的最小舰体，为了航程，几乎牺牲了其他一切。它那根长长的传感桅杆"
          "能在三个星系之外分辨出殖民地的热信号，因此大多数指挥官都会把它作为第一艘建造的舰船。"),
         ("A Lark carries no weapons. It survives by seeing trouble first: keep it on the edge of a "
          "system, outside the patrol rings marked on the tactical map, and jump out as soon as a "
          "hostile contact turns towards it.",
          "云雀级不携带任何武器，它的生存之道是先于敌人发现危险：让它停留在星系边缘、战术地图上"
          "标出的巡逻圈之外，一旦有敌对目标转向它，立即跃迁离开。")],
     "tips": [
         ("Set scouts to passive scan mode to double their sensor range while they are stationary.",
          "静止时将侦察舰切换为被动扫描模式，传感范围可提升一倍。"),
         ("A scout parked at a jump point reveals every fleet that passes through it.",
          "停泊在跃迁点上的侦察舰可以发现所有经过该点的舰队。")]},
    {"id": "swift", "name": ("Swift-class courier", "雨燕级信使舰"), "role": ("Courier", "通信运输"),
     "stats": (4, 36, 160, 35, 18, 1100),
     "parts": [("Cockpit", "驾驶舱"), ("Twin cores", "双跃迁核心"), ("Mail hold", "邮件舱")],
     "text": [
         ("The Swift-class courier moves people and small, valuable cargo between colonies faster than "
          "any other civilian hull. Its twin drive cores let it jump again almost as soon as it arrives.",
          "雨燕级信使舰在殖民地之间运送人员和小批量贵重货物的速度超过任何其他民用舰体。它的双跃迁"
          "核心让它几乎一抵达就能再次跃迁。"),
         ("Couriers are the backbone of the diplomatic game: treaties, envoys and research data all "
          "travel by courier, and a courier lost in transit delays everything it was carrying.",
          "信使舰是外交玩法的支柱：条约、使节和科研数据都靠信使舰传递，一艘在途中损失的信使舰会让"
          "它所携带的一切都被延误。")],
     "tips": [
         ("Escort couriers through contested systems; they cannot outrun interceptors in normal space.",
          "在争夺中的星系里为信使舰提供护航；在常规空间中它们跑不过拦截机。"),
         ("Research data delivered by courier counts towards the receiving colony's project at once.",
          "由信使舰送达的科研数据会立即计入接收殖民地的研究项目。")]},
    {"id": "mule", "name": ("Mule-class freighter", "骡马级货运舰"), "role": ("Bulk cargo", "散装货运"),
     "stats": (22, 210, 900, 4800, 8, 3200),
     "parts": [("Crew section", "船员舱段"), ("Cargo frames", "货架龙骨"), ("Drive", "引擎")],
     "text": [
         ("The Mule is a bulk freighter: a spine of cargo frames with a drive at one end and a cramped "
          "crew section at the other. It is slow to spool its drive and slower still to turn, but "
          "nothing else moves ore and grain in the same quantities.",
          "骡马级是一种散装货船：一根由货架组成的龙骨，一端是引擎，另一端是狭窄的船员舱。它的引擎"
          "充能很慢，转向更慢，但在运输矿石和粮食的量上无可替代。"),
         ("Trade routes are built around Mules. Assign one to a route and it will load, jump, unload "
          "and return on its own until the route stops paying or the ship is lost.",
          "贸易航线就是围绕骡马级建立的。把它分配到一条航线上，它就会自行装货、跃迁、卸货、返航，"
          "直到这条航线不再盈利或者船只损失为止。")],
     "tips": [
         ("A half-empty freighter burns as much fuel as a full one, so merge small routes.",
          "半空的货船和满载的货船耗油相同，因此请合并小型航线。"),
         ("Freighters flee automatically when a hostile fleet enters their system.",
          "当敌对舰队进入所在星系时，货船会自动撤离。")]},
    {"id": "ark", "name": ("Ark-class colony ship", "方舟级殖民船"), "role": ("Colonisation", "殖民"),
     "stats": (140, 380, 1400, 2600, 6, 7800),
     "parts": [("Cold sleep decks", "冷冻休眠舱"), ("Habitat domes", "居住穹顶"), ("Fabricator", "制造厂")],
     "text": [
         ("An Ark carries everything a new colony needs for its first year: settlers in cold sleep, "
          "prefabricated habitat domes, seed stock and a small fabrication plant. It is the most "
          "expensive civilian ship in the game and can be used only once.",
          "方舟级装载着新殖民地第一年所需的一切：处于冷冻休眠中的移民、预制居住穹顶、种子储备和"
          "一座小型制造厂。它是游戏中最昂贵的民用舰船，而且只能使用一次。"),
         ("When an Ark lands, the ship itself becomes the colony's first building. Choose the landing "
          "site carefully: the colony's founding tile decides which resources it can reach without roads.",
          "方舟级着陆后，飞船本身就会成为殖民地的第一座建筑。请谨慎选择着陆点：殖民地的奠基地块"
          "决定了它在没有道路的情况下能够获取哪些资源。")],
     "tips": [
         ("Survey a planet with a scout before sending an Ark; unsurveyed landings risk a hazardous site.",
          "派出方舟级之前先用侦察舰勘测行星；在未勘测的地点着陆可能遇到危险地形。"),
         ("An Ark that is attacked in orbit loses settlers, not hull points.",
          "在轨道上遭到攻击的方舟级损失的是移民，而不是舰体值。")]},
    {"id": "borer", "name": ("Borer-class mining barge", "钻岩级采矿驳船"), "role": ("Mining", "采矿"),
     "stats": (30, 160, 1100, 3200, 5, 2900),
     "parts": [("Cutting laser", "切割激光器"), ("Refinery", "精炼厂"), ("Anchor clamps", "锚定夹具")],
     "text": [
         ("The Borer is a mining barge built around a heavy cutting laser and an ore refinery. It "
          "anchors itself to an asteroid and works it down to gravel, filling its holds with refined ore.",
          "钻岩级是一艘以重型切割激光器和矿石精炼厂为核心的采矿驳船。它会把自己锚定在一颗小行星上，"
          "把它一点点开采成碎石，并将精炼后的矿石装满货舱。"),
         ("Borers are tough for their size, because asteroid work is dangerous, but they have no real "
          "defence. A mining field far from the nearest shipyard is an invitation to raiders.",
          "由于小行星作业十分危险，钻岩级以其体型而言相当坚固，但它没有真正的防御能力。远离最近船坞"
          "的矿区，无异于在邀请掠夺者。")],
     "tips": [
         ("Rich asteroids are marked with a gold ring on the system map.",
          "富矿小行星在星系地图上以金色圆环标出。"),
         ("A Borer needs a freighter to carry its ore home once its holds are full.",
          "钻岩级货舱装满后，需要货船把矿石运回。")]},
    {"id": "hornet", "name": ("Hornet-class corvette", "黄蜂级护卫舰"), "role": ("Light warship", "轻型战舰"),
     "stats": (28, 72, 640, 60, 10, 2400),
     "parts": [("Cannons", "速射炮"), ("Bridge", "舰桥"), ("Thrusters", "推进器")],
     "text": [
         ("The Hornet is the lightest warship: fast, cheap and armed with a pair of rapid-fire cannons. "
          "Alone it is little more than a nuisance, but a wing of six can pick apart a freighter convoy "
          "before its escort reacts.",
          "黄蜂级是最轻型的战舰：速度快、造价低，装备一对速射炮。单独一艘不过是个麻烦，但一个六艘"
          "编成的小队能在护航舰反应过来之前把一支货运船队拆得七零八落。"),
         ("Corvettes make good pickets. Spread them across the jump points of a border system and they "
          "will warn you of an attack and slow it down.",
          "护卫舰很适合担任警戒哨。把它们分散部署在边境星系的各个跃迁点上，它们就会在敌人进攻时"
          "发出警报并拖慢敌军。")],
     "tips": [
         ("Corvettes ignore the speed penalty of damaged engines until they have lost half their hull.",
          "在舰体值降到一半之前，护卫舰不受引擎受损造成的减速影响。"),
         ("Group corvettes in wings of four to six; larger groups crowd each other's firing arcs.",
          "护卫舰以四到六艘编为一队为宜；编队过大会互相遮挡射界。")]},
    {"id": "harrier", "name": ("Harrier-class frigate", "鹞鹰级巡防舰"), "role": ("Patrol warship", "巡逻战舰"),
     "stats": (65, 125, 1350, 120, 10, 4600),
     "parts": [("Missile racks", "导弹发射架"), ("Cannon turrets", "炮塔"), ("Stores", "补给舱")],
     "text": [
         ("The Harrier frigate is the general-purpose warship of the colonial navy. It mounts a balanced "
          "mix of cannons and missile racks and carries enough stores to patrol for weeks without "
          "returning to port.",
          "鹞鹰级巡防舰是殖民地海军的通用战舰。它装备了火炮与导弹发射架的均衡组合，携带的补给足以"
          "连续巡逻数周而无需返港。"),
         ("Frigates are the first ships that can hold a system on their own. A pair of Harriers will see "
          "off pirates and most corvette raids, and they are cheap enough to replace.",
          "巡防舰是第一种能够独立守住一个星系的舰船。两艘鹞鹰级足以击退海盗和大多数护卫舰袭扰，"
          "而且造价低廉，损失了也容易补充。")],
     "tips": [
         ("Missile racks reload only while the ship is out of combat.",
          "导弹发射架只有在舰船脱离战斗时才会重新装填。"),
         ("Set frigates to Hold position to stop them chasing raiders out of the system.",
          "将巡防舰设为“原地驻守”，可防止它们追击掠夺者而离开星系。")]},
    {"id": "bastion", "name": ("Bastion-class cruiser", "堡垒级巡洋舰"), "role": ("Line warship", "主力战舰"),
     "stats": (310, 290, 3800, 400, 9, 12500),
     "parts": [("Shield generators", "护盾发生器"), ("Armour belt", "装甲带"), ("Main battery", "主炮组")],
     "text": [
         ("The Bastion cruiser is a fortress that happens to move. Its heavy shield generators and "
          "layered armour let it stand in the centre of a battle line and absorb punishment that would "
          "destroy any smaller ship.",
          "堡垒级巡洋舰是一座会移动的要塞。它的重型护盾发生器和多层装甲让它能够坐镇战线中央，"
          "承受足以摧毁任何小型舰船的打击。"),
         ("A Bastion is a serious investment and needs a crew of over three hundred. Keep it near a "
          "repair tender and it can fight battle after battle; send it alone into enemy space and it "
          "will eventually be worn down.",
          "堡垒级是一笔巨大的投资，需要三百多名船员。让它待在维修舰附近，它就能一场接一场地作战；"
          "若让它孤军深入敌方空间，它终将被消耗殆尽。")],
     "tips": [
         ("Cruisers project a shield bubble that protects smaller ships within two kilometres.",
          "巡洋舰会展开一个护盾泡，保护两公里内的小型舰船。"),
         ("Rotate damaged cruisers to the rear line; shields recharge faster out of direct fire.",
          "把受损的巡洋舰轮换到后方；脱离直接火力时护盾充能更快。")]},
    {"id": "hive", "name": ("Hive-class carrier", "蜂巢级航母"), "role": ("Fleet carrier", "舰队航母"),
     "stats": (520, 440, 4200, 900, 7, 16800),
     "parts": [("Hangar bays", "机库舱"), ("Command deck", "指挥甲板"), ("Workshops", "维修车间")],
     "text": [
         ("The Hive carrier does not fight directly. Its hangars hold four squadrons of strike craft, "
          "launched and recovered through armoured bays along its flanks, and its command deck can "
          "coordinate an entire fleet.",
          "蜂巢级航母并不直接参战。它的机库可容纳四个中队的攻击机，通过舰体两侧的装甲舱口进行起降，"
          "而它的指挥甲板可以协调整支舰队。"),
         ("Strike craft lost in battle are rebuilt in the carrier's own workshops, but slowly. A carrier "
          "that loses its squadrons faster than it can rebuild them becomes a very large, very "
          "expensive target.",
          "战斗中损失的攻击机会在航母自带的车间里重新建造，但速度很慢。一艘攻击机损失速度超过补充"
          "速度的航母，会变成一个又大又贵的靶子。")],
     "tips": [
         ("Recall squadrons before jumping; craft left behind are lost.",
          "跃迁前务必召回中队；留在原地的攻击机将会损失。"),
         ("A carrier's command deck extends the sensor range of every ship in its fleet.",
          "航母的指挥甲板可延长其舰队中所有舰船的传感范围。")]},
    {"id": "anvil", "name": ("Anvil-class repair tender", "铁砧级维修舰"), "role": ("Fleet support", "舰队支援"),
     "stats": (85, 230, 2000, 1500, 8, 6100),
     "parts": [("Manipulator arms", "机械臂"), ("Fabrication shop", "制造车间"), ("Alloy hold", "合金货舱")],
     "text": [
         ("The Anvil repair tender is a floating dockyard. Its manipulator arms and fabrication shops "
          "can patch hulls, replace armour plates and rebuild drive components without returning to a "
          "shipyard.",
          "铁砧级维修舰是一座漂浮的船坞。它的机械臂和制造车间能够修补舰体、更换装甲板、重建引擎部件，"
          "而无需返回船坞。"),
         ("Tenders turn a fleet from a raiding force into an occupying one. Park one behind the battle "
          "line and damaged ships repair between engagements instead of limping home.",
          "维修舰能让一支舰队从袭扰部队变成占领部队。把它停在战线后方，受损的舰船就能在两次交战之间"
          "完成修理，而不必拖着残躯返航。")],
     "tips": [
         ("Repairs use alloy from the tender's hold; keep it supplied by freighter.",
          "维修会消耗维修舰货舱中的合金；请用货船为它补给。"),
         ("A tender repairs one ship at a time, starting with the most damaged.",
          "维修舰一次只修理一艘舰船，优先修理受损最重的。")]},
]
SHIP_STAT_NAMES = [("Crew", "船员"), ("Length (m)", "长度（米）"), ("Hull points", "舰体值"),
                   ("Cargo (t)", "载货量（吨）"), ("Jump range (ly)", "跃迁航程（光年）"),
                   ("Cost (credits)", "造价（信用点）")]

COLONIES = [
    {"id": "outpost", "name": ("Outpost", "前哨站"), "stats": (50, 10, 20),
     "sky": ((22, 28, 58), (120, 96, 150)), "ground": (96, 88, 82), "map": "frontier",
     "text": [
         ("An outpost is the smallest settlement: a prefabricated habitat, a landing pad and a comms "
          "relay. It produces almost nothing, but it claims the system and extends your supply range "
          "by three jumps.",
          "前哨站是最小的定居点：一座预制居住舱、一个着陆平台和一座通讯中继站。它几乎不产出任何东西，"
          "但它能宣示对星系的主权，并将补给范围延伸三次跃迁。"),
         ("Outposts grow into full colonies once they have a population of fifty and a steady food supply.",
          "人口达到五十并拥有稳定的粮食供应后，前哨站就会发展为完整的殖民地。")]},
    {"id": "mining", "name": ("Mining colony", "采矿殖民地"), "stats": (800, 40, 60),
     "sky": ((8, 8, 16), (60, 50, 60)), "ground": (110, 80, 60), "map": None,
     "text": [
         ("Mining colonies are built on airless rocks rich in ore. Their deep shafts and surface "
          "refineries turn out alloy feedstock for every shipyard within reach.",
          "采矿殖民地建立在富含矿石的无大气岩质星球上。它们的深层矿井和地表精炼厂为补给范围内的"
          "每一座船坞提供合金原料。"),
         ("Miners are hard workers but poor neighbours: a mining colony adds pollution to its planet "
          "and lowers the morale of any farming colony in the same system.",
          "矿工们工作勤奋，却不是好邻居：采矿殖民地会给所在行星带来污染，并降低同一星系中所有农业"
          "殖民地的士气。")]},
    {"id": "agri", "name": ("Agricultural dome", "农业穹顶"), "stats": (1200, 30, 70),
     "sky": ((60, 110, 170), (170, 200, 220)), "ground": (70, 120, 60), "map": None,
     "text": [
         ("Agricultural domes grow food under pressurised glass. One dome feeds about four thousand "
          "colonists, and surplus food can be shipped to colonies that cannot feed themselves.",
          "农业穹顶在加压玻璃罩下种植粮食。一座穹顶大约能养活四千名殖民者，剩余的粮食可以运往无法"
          "自给的殖民地。"),
         ("Domes are fragile. A meteor storm or an orbital bombardment can crack the glass and ruin a "
          "season's harvest in minutes.",
          "穹顶十分脆弱。一场流星暴或一次轨道轰炸就能在几分钟内让玻璃破裂，毁掉整季的收成。")]},
    {"id": "orbital", "name": ("Orbital station", "轨道空间站"), "stats": (400, 60, 90),
     "sky": ((4, 6, 20), (20, 24, 60)), "ground": (150, 110, 70), "map": "sector-core",
     "text": [
         ("Orbital stations are built in space rather than on a surface, so they can be placed around "
          "gas giants and other worlds that cannot be settled. They serve as refuelling points and "
          "customs posts.",
          "轨道空间站建在太空中而非行星表面，因此可以部署在气态巨行星等无法定居的天体周围。它们可以"
          "作为加油站和海关哨所。"),
         ("A station in orbit over an inhabited planet protects it from bombardment and doubles the "
          "planet's trade income.",
          "位于有人居住行星轨道上的空间站可以保护该行星免遭轰炸，并使该行星的贸易收入翻倍。")]},
    {"id": "research", "name": ("Research enclave", "科研飞地"), "stats": (600, 80, 100),
     "sky": ((30, 20, 60), (90, 140, 160)), "ground": (200, 200, 210), "map": None,
     "text": [
         ("Research enclaves gather scientists, laboratories and a small particle accelerator in a "
          "quiet corner of a system. Each enclave works on one project at a time and shares its "
          "results with the whole colony network.",
          "科研飞地把科学家、实验室和一台小型粒子加速器集中在星系中一个安静的角落。每座飞地一次只"
          "进行一个项目，其成果由整个殖民地网络共享。"),
         ("Enclaves need peace to work. Every battle fought in their system halts research for a day.",
          "飞地需要安宁的环境才能工作。在其所在星系每发生一场战斗，研究就会停滞一天。")]},
    {"id": "shipyard", "name": ("Shipyard", "船坞"), "stats": (1500, 120, 150),
     "sky": ((10, 12, 30), (70, 60, 90)), "ground": (90, 90, 100), "map": None,
     "text": [
         ("Shipyards build and refit every hull larger than a corvette. A yard needs alloy, a "
          "population to staff it and a stable orbit, and it is the single most valuable target in "
          "any system.",
          "船坞负责建造和改装所有比护卫舰更大的舰体。船坞需要合金、足够的人口来运转以及一条稳定的"
          "轨道，它是任何星系中价值最高的目标。"),
         ("A yard can work on three hulls at once. Upgrading the yard adds slots and unlocks the heavy "
          "cruiser and carrier frames.",
          "一座船坞可同时建造三艘舰体。升级船坞可以增加建造槽位，并解锁重型巡洋舰和航母的舰体框架。")]},
    {"id": "tradehub", "name": ("Trade hub", "贸易枢纽"), "stats": (2000, 90, 120),
     "sky": ((120, 60, 40), (230, 170, 90)), "ground": (160, 120, 80), "map": "trade-lanes",
     "text": [
         ("A trade hub is a city built around a market. It sets prices for every system within four "
          "jumps and takes a fee on every cargo that passes through its docks.",
          "贸易枢纽是一座围绕市场建立的城市。它为四次跃迁范围内的所有星系定价，并对经过其码头的每一"
          "批货物收取费用。"),
         ("Hubs attract pirates as surely as they attract merchants. Keep a frigate patrol on the "
          "approaches, or profits will leak away in raids.",
          "枢纽吸引商人，也同样必然吸引海盗。请在进港航道上安排巡防舰巡逻，否则利润会在一次次劫掠中"
          "流失。")]},
    {"id": "fortress", "name": ("Fortress world", "要塞星球"), "stats": (3000, 200, 240),
     "sky": ((40, 10, 10), (140, 60, 40)), "ground": (70, 60, 60), "map": "sector-rim",
     "text": [
         ("A fortress world is a colony turned into a military base: planetary shield, surface "
          "batteries, barracks and deep bunkers. It cannot be taken by bombardment and must be invaded.",
          "要塞星球是被改造成军事基地的殖民地：行星护盾、地表炮台、兵营和深层掩体一应俱全。它无法"
          "通过轨道轰炸攻陷，只能通过登陆进攻夺取。"),
         ("Fortresses are expensive to run. Build them on chokepoints where the jump network forces an "
          "enemy to pass, not in the safe heart of your territory.",
          "要塞的维持费用高昂。请把它建在跃迁网络迫使敌人必经的咽喉要道上，而不是建在己方领土安全"
          "的腹地。")]},
]
COLONY_STAT_NAMES = [("Population limit", "人口上限"), ("Upkeep (credits/day)", "维持费用（信用点/天）"),
                     ("Build time (days)", "建造时间（天）")]

# Control pages: intro paragraphs, the two interface pictures, the key table.
CONTROLS = [
    {"id": "camera", "title": ("Camera", "视角控制"), "ui": ["camera-orbit", "camera-zoom"],
     "diagram": "camera-axes",
     "text": [("The camera follows the mouse and the keyboard together. You can fly it freely over a "
               "system, or lock it to a ship or a colony and let it follow.",
               "视角同时受鼠标和键盘控制。你可以让它在星系上空自由移动，也可以把它锁定在某艘舰船或"
               "某个殖民地上，让它自动跟随。"),
              ("There are three zoom levels: system, planet and ship. The interface changes with the "
               "level, showing trade lanes from far away and weapon arcs up close.",
               "视角共有三个缩放级别：星系、行星和舰船。界面会随缩放级别变化，远观时显示贸易航线，"
               "近看时显示武器射界。")],
     "keys": [(("W A S D", "W A S D"), ("Pan the camera", "平移视角")),
              (("Q / E", "Q / E"), ("Rotate around the focus point", "绕焦点旋转")),
              (("Mouse wheel", "鼠标滚轮"), ("Zoom in and out", "放大与缩小")),
              (("Middle button drag", "按住中键拖动"), ("Orbit the camera", "环绕视角")),
              (("F", "F"), ("Follow the selected ship", "跟随选中的舰船")),
              (("Home", "Home"), ("Return to the home colony", "返回母星殖民地"))]},
    {"id": "selection", "title": ("Selection and groups", "选取与编组"),
     "ui": ["selection-box", "groups-panel"], "diagram": None,
     "text": [("Most orders act on the current selection. Click a ship to select it, or drag a box to "
               "select every ship inside it. Colonies and stations are selected one at a time.",
               "大多数指令作用于当前选中的单位。单击舰船即可选中，拖出选框可选中框内所有舰船。殖民地和"
               "空间站每次只能选中一个。"),
              ("Groups remember a selection under a number key. A ship can belong to several groups, and "
               "a group keeps its ships when they jump to another system.",
               "编组会把一组选择保存到数字键上。一艘舰船可以同时属于多个编组，舰船跃迁到其他星系后，"
               "编组依然保留。")],
     "keys": [(("Left click", "左键单击"), ("Select a ship or colony", "选中舰船或殖民地")),
              (("Left drag", "左键拖框"), ("Select every ship in the box", "框选多艘舰船")),
              (("Shift + click", "Shift + 单击"), ("Add to or remove from the selection", "加入或移出选择")),
              (("Ctrl + 1 to 9", "Ctrl + 1～9"), ("Store the selection as a group", "将当前选择编为一组")),
              (("1 to 9", "1～9"), ("Select a group", "选中编组")),
              (("Double click", "双击"), ("Select all visible ships of that class", "选中视野内所有同级舰船"))]},
    {"id": "orders", "title": ("Fleet orders", "舰队指令"), "ui": ["orders-menu", "waypoints"],
     "diagram": "fleet-formation",
     "text": [("Right-click gives the obvious order: move to empty space, attack an enemy, dock at a "
               "friendly station. Hold Shift to add the order to the queue instead of replacing it.",
               "右键单击会下达最直观的指令：点击空白处为移动，点击敌人为攻击，点击友方空间站为停靠。"
               "按住 Shift 可把指令加入队列，而不是替换当前指令。"),
              ("A fleet moves at the speed of its slowest ship and keeps its formation. Set the "
               "formation in the fleet panel before the battle; changing it under fire costs time.",
               "舰队以其中最慢舰船的速度移动，并保持队形。请在战斗前于舰队面板中设置队形；在交火中更换"
               "队形会耗费时间。")],
     "keys": [(("Right click", "右键单击"), ("Move, attack or dock", "移动、攻击或停靠")),
              (("Shift + right click", "Shift + 右键单击"), ("Queue a waypoint", "添加航点到队列")),
              (("H", "H"), ("Hold position", "原地驻守")),
              (("P", "P"), ("Patrol between waypoints", "在航点之间巡逻")),
              (("J", "J"), ("Jump to the chosen system", "跃迁到选定星系")),
              (("R", "R"), ("Retreat to the nearest friendly port", "撤退到最近的友方港口"))]},
    {"id": "hotkeys", "title": ("Keyboard reference", "快捷键一览"),
     "ui": ["hotkey-overlay", "settings-keys"], "diagram": None,
     "text": [("These keys work everywhere in the game. All of them can be changed in the Controls "
               "section of the settings menu.",
               "以下按键在游戏中任何地方都可使用。所有按键都可以在设置菜单的“操作”部分中更改。"),
              ("Hold the question mark key to show an overlay with the keys of the current screen.",
               "按住问号键可以显示当前界面的按键提示层。")],
     "keys": [(("Space", "空格"), ("Pause and resume", "暂停与继续")),
              (("+ / -", "+ / -"), ("Change the game speed", "调整游戏速度")),
              (("Tab", "Tab"), ("Cycle through alerts", "依次查看警报")),
              (("M", "M"), ("Galaxy map", "银河地图")),
              (("B", "B"), ("Build menu", "建造菜单")),
              (("C", "C"), ("Comms screen", "通讯界面")),
              (("F1", "F1"), ("Open this manual", "打开本手册")),
              (("Ctrl + S", "Ctrl + S"), ("Quick save", "快速存档"))]},
    {"id": "build", "title": ("Build queue", "建造队列"), "ui": ["build-queue", "build-slots"],
     "diagram": "build-pipeline",
     "text": [("Each shipyard and colony has its own build queue. Items are built in order; an item "
               "whose materials are missing waits at the front of the queue and blocks the rest.",
               "每座船坞和每个殖民地都有各自的建造队列。项目按顺序建造；缺少材料的项目会停在队列前端，"
               "并阻塞后面的项目。"),
              ("Repeat mode rebuilds the last item whenever the queue runs empty, which is handy for "
               "replacing corvette losses during a long war.",
               "重复模式会在队列清空时自动重新建造最后一个项目，在漫长的战争中用来补充护卫舰的损失十分"
               "方便。")],
     "keys": [(("B", "B"), ("Open the build menu", "打开建造菜单")),
              (("Click", "单击"), ("Add the item to the queue", "将项目加入队列")),
              (("Shift + click", "Shift + 单击"), ("Add five of the item", "一次加入五个")),
              (("Right click", "右键单击"), ("Remove the item", "移除项目")),
              (("Ctrl + arrow keys", "Ctrl + 方向键"), ("Move the item up or down", "上移或下移项目")),
              (("Alt + click", "Alt + 单击"), ("Toggle repeat mode", "切换重复模式"))]},
    {"id": "comms", "title": ("Comms and diplomacy", "通讯与外交"),
     "ui": ["comms-screen", "diplomacy-offer"], "diagram": "command-chain",
     "text": [("The comms screen lists every faction you have met. Select one to see its attitude, its "
               "treaties with you and the messages it has sent.",
               "通讯界面列出了你遇到过的所有势力。选择其中之一，即可查看其态度、与你签订的条约以及它发来"
               "的消息。"),
              ("Treaty offers wait for an answer for thirty days. You can accept, decline or send a "
               "counter-offer; a counter-offer that asks for too much is taken as an insult.",
               "条约提议会等待三十天的答复。你可以接受、拒绝或提出还价；要价过高的还价会被视为侮辱。")],
     "keys": [(("C", "C"), ("Open the comms screen", "打开通讯界面")),
              (("Enter", "回车"), ("Send the message", "发送消息")),
              (("Tab", "Tab"), ("Next faction", "下一个势力")),
              (("Y", "Y"), ("Accept the offer", "接受提议")),
              (("N", "N"), ("Decline the offer", "拒绝提议")),
              (("Esc", "Esc"), ("Close the screen", "关闭界面"))]},
]

SYSTEMS = [
    {"id": "power", "title": ("Power grid", "能源网络"), "diagram": "power-grid", "map": None,
     "text": [("Every ship and colony runs on a power grid. Reactors produce power, capacitors store it "
               "and the distribution bus sends it to the systems that need it. When demand exceeds supply, "
               "the grid sheds load in a fixed order: comforts first, then research, then weapons, and "
               "life support last.",
               "每艘舰船和每个殖民地都依靠能源网络运转。反应堆产生能量，电容组储存能量，配电总线则把能量"
               "输送给需要它的系统。当需求超过供给时，电网会按固定顺序切断负载：首先是生活设施，其次是"
               "科研，然后是武器，最后才是生命维持。"),
              ("Watch the power bar at the top of the ship panel. A flashing bar means the capacitors are "
               "draining; add a reactor module or switch off something you do not need.",
               "请留意舰船面板顶部的能源条。能源条闪烁表示电容正在耗尽；请增加一个反应堆模块，或关闭"
               "不需要的设备。")]},
    {"id": "lifesupport", "title": ("Life support", "生命维持"), "diagram": "life-support-cycle", "map": None,
     "text": [("Life support keeps crews and colonists alive: scrubbers clean the air, algae tanks turn "
               "carbon dioxide back into oxygen and the water reclaimer recovers almost every drop. The "
               "cycle is closed, but not perfect, and every ship slowly uses up its reserves.",
               "生命维持系统保障船员和殖民者的生存：净化器清洁空气，藻类培养槽把二氧化碳转化回氧气，"
               "水回收装置则几乎回收每一滴水。这个循环是封闭的，但并不完美，每艘舰船都会缓慢地消耗储备。"),
              ("A ship whose reserves run out does not explode; its crew falls sick and the ship's "
               "efficiency drops by a tenth every day until it reaches a port.",
               "储备耗尽的舰船并不会爆炸，但船员会生病，舰船效率每天下降十分之一，直到抵达港口为止。")]},
    {"id": "shields", "title": ("Shields and armour", "护盾与装甲"), "diagram": "shield-layers", "map": None,
     "text": [("Shields are layered. The outer deflector turns aside small debris and light cannon fire, "
               "the inner barrier stops missiles and heavy rounds, and whatever gets through strikes the "
               "armour and finally the hull.",
               "护盾是分层的。外层偏导盾可以偏转小型碎片和轻型炮火，内层屏障能够挡住导弹和重型炮弹，"
               "穿透护盾的攻击会先击中装甲，最后才击中舰体。"),
              ("Each layer recharges on its own. A ship that breaks off combat for a few seconds recovers "
               "its outer deflector long before the inner barrier returns.",
               "每一层护盾各自独立充能。短暂脱离战斗几秒钟的舰船，外层偏导盾会比内层屏障早得多恢复。")]},
    {"id": "jumpdrive", "title": ("Jump drive", "跃迁引擎"), "diagram": "jump-sequence", "map": "jump-network",
     "text": [("Jump drives fold space between two jump points. Before a jump the drive must spool up, "
               "and the ship must be clear of the mass shadow of any planet or star. After the jump the "
               "drive needs time to cool before it can be used again.",
               "跃迁引擎在两个跃迁点之间折叠空间。跃迁前，引擎必须先充能，舰船也必须脱离任何行星或恒星的"
               "引力阴影。跃迁之后，引擎需要冷却一段时间才能再次使用。"),
              ("The spool time depends on the ship's mass. A Lark spools in four seconds, a Hive carrier "
               "in nearly a minute, and a fleet jumps only when its slowest member is ready.",
               "充能时间取决于舰船的质量。云雀级只需四秒即可完成充能，蜂巢级航母则需要将近一分钟，而一支"
               "舰队只有在最慢的成员准备就绪后才会跃迁。")]},
    {"id": "trade", "title": ("Trade and routes", "贸易与航线"), "diagram": "trade-loop", "map": "trade-lanes",
     "text": [("Prices differ from system to system, and the difference is your profit. Buy goods where "
               "they are produced, haul them to where they are needed and sell them before the market "
               "adjusts.",
               "各星系的价格不尽相同，差价就是你的利润。在商品产地买入，运到需要它的地方，并赶在市场调整"
               "之前卖出。"),
              ("Every cargo you sell pushes the local price down a little. A route that pays well today "
               "may not pay next month, so check the trade map before renewing a contract.",
               "你每卖出一批货物，当地价格都会略微下降。今天利润丰厚的航线下个月未必还能赚钱，因此续签"
               "合同之前请先查看贸易地图。")]},
    {"id": "research", "title": ("Research", "科研"), "diagram": "research-tree", "map": None,
     "text": [("Research is organised as a tree. Each project unlocks the next ones, and a few projects "
               "need two earlier ones to be finished first. Enclaves, universities and data brought back "
               "by scouts all add research points.",
               "科研以科技树的形式组织。每个项目都会解锁后续项目，少数项目需要先完成两个前置项目。科研"
               "飞地、大学以及侦察舰带回的数据都能提供研究点数。"),
              ("You can queue up to five projects. If an enclave is lost, its current project keeps the "
               "progress already made and resumes when another enclave picks it up.",
               "最多可以排队五个研究项目。如果一座飞地失守，其当前项目会保留已取得的进度，并在另一座飞地"
               "接手时继续进行。")]},
    {"id": "morale", "title": ("Morale", "士气"), "diagram": "morale-factors", "map": None,
     "text": [("Morale measures how content a crew or a colony is. Good food, victories, shore leave and "
               "a stable power supply raise it; overcrowding, losses in battle and long patrols lower it.",
               "士气衡量船员或殖民地的满意程度。优质的食物、胜利、上岸休假和稳定的电力供应会提升士气；"
               "过度拥挤、战斗损失和长时间巡逻则会降低士气。"),
              ("Morale above seventy gives a bonus to work and combat. Below thirty, colonies produce less "
               "and crews may refuse dangerous orders.",
               "士气高于七十时，工作和战斗都会获得加成。低于三十时，殖民地产出减少，船员可能拒绝执行危险"
               "命令。")]},
]

RANKS = [
    (("Ensign", "少尉"), ("A single corvette", "一艘护卫舰")),
    (("Lieutenant", "上尉"), ("A frigate or a wing of corvettes", "一艘巡防舰或一个护卫舰小队")),
    (("Commander", "中校"), ("A squadron of frigates", "一个巡防舰中队")),
    (("Captain", "上校"), ("A cruiser or a carrier", "一艘巡洋舰或航母")),
    (("Commodore", "准将"), ("A task force of up to twelve ships", "一支最多十二艘舰船的特遣舰队")),
    (("Rear admiral", "少将"), ("A fleet in one sector", "一个星区内的舰队")),
    (("Vice admiral", "中将"), ("Several fleets", "多支舰队")),
    (("Admiral", "上将"), ("The whole navy", "全部海军")),
]
RESOURCES = [
    (("Ore", "矿石"), ("Mining colonies, Borer barges", "采矿殖民地、钻岩级驳船"),
     ("Refined into alloy", "精炼为合金")),
    (("Alloy", "合金"), ("Refineries", "精炼厂"), ("Ships, stations, repairs", "舰船、空间站、维修")),
    (("Fuel", "燃料"), ("Gas giant stations", "气态巨行星空间站"), ("Jumps and reactors", "跃迁与反应堆")),
    (("Food", "粮食"), ("Agricultural domes", "农业穹顶"), ("Colony growth", "殖民地发展")),
    (("Water", "水"), ("Ice moons, reclaimers", "冰卫星、回收装置"), ("Life support, farming", "生命维持、农业")),
    (("Credits", "信用点"), ("Trade, taxes", "贸易、税收"), ("Upkeep, purchases", "维持费用、采购")),
    (("Research data", "科研数据"), ("Enclaves, scouts", "科研飞地、侦察舰"), ("Research projects", "研究项目")),
]
FAQ = [
    (("Can I change the key bindings?", "可以更改按键绑定吗？"),
     ("Yes. Open the settings menu, choose Controls and click the action you want to change. Press the "
      "new key, or Escape to cancel.",
      "可以。打开设置菜单，选择“操作”，然后点击要更改的动作。按下新的按键即可，按 Esc 取消。")),
    (("Why does my fleet not jump?", "为什么我的舰队无法跃迁？"),
     ("A fleet jumps only when every ship is clear of mass shadows and has its drive spooled. Look in "
      "the fleet panel for a ship marked with a yellow drive icon.",
      "只有当所有舰船都脱离引力阴影并完成引擎充能后，舰队才会跃迁。请在舰队面板中查找带有黄色引擎"
      "图标的舰船。")),
    (("How do I found a new colony?", "如何建立新的殖民地？"),
     ("Build an Ark at a shipyard, move it to a surveyed planet and give the Land order.",
      "在船坞建造一艘方舟级，将它移动到已勘测的行星，然后下达“着陆”指令。")),
    (("What happens when I run out of credits?", "信用点耗尽会怎样？"),
     ("Construction stops, and upkeep is paid from your alloy reserves at a poor rate. After thirty days "
      "of debt, morale starts to fall everywhere.",
      "建造将会停止，维持费用会以很不划算的比率从合金储备中扣除。负债三十天后，所有地方的士气都会"
      "开始下降。")),
    (("Can I play without pausing?", "可以不暂停进行游戏吗？"),
     ("Yes. Pausing is optional and every order can be given while the game runs. The game speed keys "
      "let you slow things down instead.",
      "可以。暂停不是必须的，所有指令都可以在游戏运行时下达。你也可以用游戏速度快捷键放慢节奏。")),
]
TROUBLES = [
    (("The game does not start", "游戏无法启动"),
     ("Make sure your graphics driver is up to date and that the game folder is not inside a folder "
      "that needs administrator rights.",
      "请确认显卡驱动为最新版本，并且游戏文件夹不在需要管理员权限的文件夹中。")),
    (("The manual window is blank", "手册窗口一片空白"),
     ("The manual needs the file package.nw in the TechnicalManual folder. If the file is missing or "
      "damaged, verify the game files in your launcher.",
      "手册需要 TechnicalManual 文件夹中的 package.nw 文件。如果该文件缺失或损坏，请在启动器中验证"
      "游戏文件。")),
    (("The frame rate drops in large battles", "大规模战斗时帧率下降"),
     ("Lower the particle detail in the graphics settings; shield impacts are the most expensive effect.",
      "请在图形设置中降低粒子效果细节；护盾受击特效是最消耗性能的效果。")),
    (("My saved games are missing", "存档不见了"),
     ("Saved games are stored in your user profile, not in the game folder. Reinstalling the game does "
      "not remove them.",
      "存档保存在用户配置文件夹中，而不是游戏文件夹中。重新安装游戏不会删除存档。")),
    (("The text is too small", "文字太小"),
     ("Use the interface scale slider in the display settings. The manual itself can be zoomed with "
      "Ctrl and the mouse wheel.",
      "请使用显示设置中的界面缩放滑块。手册本身可以用 Ctrl 加鼠标滚轮缩放。")),
]
GLOSSARY = [
    (("Alloy", "合金"), ("Refined metal used to build and repair ships.", "用于建造和修理舰船的精炼金属。")),
    (("Chokepoint", "咽喉要道"), ("A system that the jump network forces traffic to pass through.",
                                "跃迁网络迫使航行必须经过的星系。")),
    (("Cold sleep", "冷冻休眠"), ("Suspended animation used to carry settlers.", "用于运送移民的假死状态。")),
    (("Enclave", "飞地"), ("A settlement given over to research.", "专门从事科研的定居点。")),
    (("Hull points", "舰体值"), ("A ship's structural health; at zero the ship is destroyed.",
                               "舰船的结构耐久度；降到零时舰船被摧毁。")),
    (("Jump point", "跃迁点"), ("A place at the edge of a system where jump drives can engage.",
                              "星系边缘可以启动跃迁引擎的位置。")),
    (("Mass shadow", "引力阴影"), ("The region around a planet or star where jumping is impossible.",
                               "行星或恒星周围无法进行跃迁的区域。")),
    (("Morale", "士气"), ("How content a crew or colony is; it affects output and obedience.",
                        "船员或殖民地的满意程度，影响产出与服从度。")),
    (("Picket", "警戒哨"), ("A ship posted to watch a jump point and raise the alarm.",
                          "部署在跃迁点上负责监视并发出警报的舰船。")),
    (("Spool", "充能"), ("Charging a jump drive before a jump.", "跃迁前为跃迁引擎蓄能的过程。")),
    (("Supply range", "补给范围"), ("How far from a colony ships can still be resupplied.",
                                "舰船可以从殖民地获得补给的距离。")),
    (("Tender", "维修舰"), ("A ship that repairs other ships in the field.", "在野外为其他舰船进行维修的舰船。")),
    (("Upkeep", "维持费用"), ("Credits paid every day to keep ships and buildings running.",
                           "每天为维持舰船和建筑运转而支付的信用点。")),
    (("Wing", "小队"), ("A group of four to six small craft acting together.",
                      "由四到六艘小型舰船组成、协同行动的编队。")),
]
FOREWORD = [
    ("This manual describes the ships, colonies and systems of Velmarra, and the controls you use to "
     "command them. It is meant to lie open beside the game: every page can be reached from the table "
     "of contents or the search page, and every chapter can be read on its own.",
     "本手册介绍了《Velmarra》中的舰船、殖民地和各项系统，以及指挥它们所使用的操作方式。它适合在"
     "游戏时放在一旁随时翻阅：每一页都可以从目录或搜索页面找到，每一章也都可以单独阅读。"),
    ("Numbers quoted in this manual are those of a standard game. Difficulty settings and research "
     "change many of them, and the panels in the game always show the values that apply to your own "
     "ships and colonies.",
     "本手册中引用的数值均为标准游戏中的数值。难度设置和科研成果会改变其中的许多数值，游戏内的面板"
     "始终显示适用于你自己的舰船和殖民地的数值。"),
    ("If you are new to Velmarra, start with the chapter on controls, then read about the Lark scout and "
     "the Ark colony ship: those two ships are all you need for your first hour.",
     "如果你是初次接触《Velmarra》，请先阅读操作章节，然后了解云雀级侦察舰和方舟级殖民船：在游戏的"
     "第一个小时里，你只需要这两种舰船。"),
]
TRANSLATOR_NOTE = "译注：游戏名称及部分专有名词保留英文原文。本手册由 ORVEL 汉化组翻译。"

# Images.  UI pictures: title bar and buttons.
UI_SHOTS = {
    "camera-orbit": (("CAMERA", "视角"), [("ORBIT", "环绕"), ("ZOOM", "缩放"), ("FOLLOW", "跟随")]),
    "camera-zoom": (("ZOOM LEVELS", "缩放级别"), [("SYSTEM", "星系"), ("PLANET", "行星"), ("SHIP", "舰船")]),
    "selection-box": (("SELECTION", "选取"), [("SELECTED 6", "已选中6"), ("CLEAR", "清除"), ("GROUP", "编组")]),
    "groups-panel": (("GROUPS", "编组"), [("GROUP 1", "第1组"), ("GROUP 2", "第2组"), ("GROUP 3", "第3组")]),
    "orders-menu": (("ORDERS", "指令"), [("MOVE", "移动"), ("ATTACK", "攻击"), ("PATROL", "巡逻"),
                                        ("HOLD", "驻守"), ("RETREAT", "撤退")]),
    "waypoints": (("WAYPOINTS", "航点"), [("ADD", "添加"), ("REMOVE", "删除"), ("LOOP", "循环")]),
    "hotkey-overlay": (("HOTKEYS", "快捷键"), [("PAUSE", "暂停"), ("SPEED", "速度"), ("MAP", "地图")]),
    "settings-keys": (("KEY BINDINGS", "按键绑定"), [("CAMERA", "视角"), ("ORDERS", "指令"),
                                                   ("INTERFACE", "界面")]),
    "build-queue": (("BUILD QUEUE", "建造队列"), [("ADD", "添加"), ("REPEAT", "重复"), ("CANCEL", "取消")]),
    "build-slots": (("SHIPYARD SLOTS", "船坞槽位"), [("SLOT 1", "槽位1"), ("SLOT 2", "槽位2"),
                                                    ("SLOT 3", "槽位3")]),
    "comms-screen": (("COMMS", "通讯"), [("HAIL", "呼叫"), ("SEND", "发送"), ("CLOSE", "关闭")]),
    "diplomacy-offer": (("TREATY OFFER", "条约提议"), [("ACCEPT", "接受"), ("DECLINE", "拒绝"),
                                                       ("COUNTER", "还价")]),
}
BANNERS = {
    "title": ("VELMARRA TECHNICAL MANUAL", "VELMARRA 技术手册"),
    "chapter-ships": ("STARSHIPS", "星舰"),
    "chapter-colonies": ("COLONIES", "殖民地"),
    "chapter-systems": ("SYSTEMS", "系统"),
}
STAR_NAMES = [("VELMARRA PRIME", "维尔玛拉主星"), ("KESTREL", "红隼星"), ("ODINA", "奥迪娜"),
              ("TAURE", "陶尔"), ("MERIDIAN", "子午星"), ("HALCYON", "翠鸟星"), ("ASHFALL", "灰烬星"),
              ("CINDER GATE", "余烬门"), ("LOWMARCH", "低地边区"), ("SABLE", "黑貂星")]
MAPS = {
    "sector-core": ("CORE SECTOR", "核心星区"),
    "sector-rim": ("RIM SECTOR", "边缘星区"),
    "sector-drift": ("THE DRIFT", "漂流星域"),
    "trade-lanes": ("TRADE LANES", "贸易航线"),
    "jump-network": ("JUMP NETWORK", "跃迁网络"),
    "frontier": ("FRONTIER", "边疆"),
}
# Diagrams: layout, title, node labels.
DIAGRAMS = {
    "power-grid": ("chain", ("Power grid", "能源网络"),
                   [("Reactor", "反应堆"), ("Capacitor bank", "电容组"), ("Distribution bus", "配电总线"),
                    ("Ship systems", "舰载系统")]),
    "life-support-cycle": ("cycle", ("Life support cycle", "生命维持循环"),
                           [("Air scrubbers", "空气净化器"), ("Algae tanks", "藻类培养槽"),
                            ("Water reclaimer", "水回收装置"), ("Crew quarters", "船员舱")]),
    "shield-layers": ("layers", ("Shield layers", "护盾层级"),
                      [("Outer deflector", "外层偏导盾"), ("Inner barrier", "内层屏障"),
                       ("Armour plating", "装甲板"), ("Hull", "舰体")]),
    "jump-sequence": ("chain", ("Jump sequence", "跃迁流程"),
                      [("Plot course", "规划航线"), ("Spool drive", "引擎充能"),
                       ("Clear mass shadow", "脱离引力阴影"), ("Jump", "跃迁"), ("Cool down", "冷却")]),
    "trade-loop": ("cycle", ("Trade loop", "贸易循环"),
                   [("Buy low", "低价买入"), ("Haul cargo", "运输货物"), ("Sell high", "高价卖出"),
                    ("Reinvest", "再投资")]),
    "research-tree": ("layers", ("Research tree", "科技树"),
                      [("Basic sciences", "基础科学"), ("Drive theory", "引擎理论"),
                       ("Shield physics", "护盾物理"), ("Capital ships", "主力舰")]),
    "morale-factors": ("cycle", ("Morale factors", "士气因素"),
                       [("Food", "食物"), ("Victories", "胜利"), ("Shore leave", "上岸休假"),
                        ("Power supply", "电力供应"), ("Crowding", "拥挤程度")]),
    "colony-growth": ("chain", ("Colony growth", "殖民地发展"),
                      [("Landing", "着陆"), ("Outpost", "前哨站"), ("Colony", "殖民地"), ("City", "城市")]),
    "fleet-formation": ("layers", ("Fleet formation", "舰队队形"),
                        [("Pickets", "警戒哨"), ("Battle line", "战列线"), ("Carriers", "航母"),
                         ("Support", "支援舰")]),
    "command-chain": ("layers", ("Chain of command", "指挥链"),
                      [("Admiralty", "海军部"), ("Fleet", "舰队"), ("Task force", "特遣舰队"),
                       ("Ship", "舰船")]),
    "resource-chain": ("chain", ("Resource chain", "资源链"),
                       [("Ore", "矿石"), ("Refinery", "精炼厂"), ("Alloy", "合金"), ("Shipyard", "船坞")]),
    "camera-axes": ("cycle", ("Camera movement", "视角移动"),
                    [("Pan", "平移"), ("Rotate", "旋转"), ("Zoom", "缩放"), ("Follow", "跟随")]),
    "build-pipeline": ("chain", ("Build pipeline", "建造流程"),
                       [("Queue", "排队"), ("Gather materials", "筹集材料"), ("Construct", "建造"),
                        ("Launch", "下水")]),
    "troubleshooting-flow": ("chain", ("Troubleshooting", "故障排除流程"),
                             [("Update drivers", "更新驱动"), ("Verify files", "验证文件"),
                              ("Check settings", "检查设置"), ("Restart", "重新启动")]),
}

# ---------------------------------------------------------------------------
# HTML pages
# ---------------------------------------------------------------------------

UI = {
    "contents": ("Contents", "目录"), "search": ("Search", "搜索"), "glossary": ("Glossary", "术语表"),
    "night": ("Night mode", "夜间模式"), "prev": ("Previous", "上一页"), "next": ("Next", "下一页"),
    "home": ("Home", "首页"), "overview": ("Overview", "概述"), "tips": ("Tips", "使用提示"),
    "data": ("Performance data", "性能参数"), "compare": ("Compared with other hulls", "与其他舰体对比"),
    "hull": ("Hull", "舰体"), "role": ("Role", "定位"), "key": ("Key", "按键"), "action": ("Action", "功能"),
    "keys": ("Keys", "按键"), "value": ("Value", "数值"), "footer": (
        "Velmarra Technical Manual. Press F1 in the game to open it at any time.",
        "Velmarra 技术手册。在游戏中按 F1 可随时打开本手册。中文版由 ORVEL 汉化组翻译。"),
    "silhouette": ("Silhouette, for recognition at a distance", "剪影，用于远距离识别"),
    "arrangement": ("general arrangement", "总体布置图"),
    "typical": ("{} on a typical world", "典型星球上的{}"),
    "thumb": ("A smaller view for the colony list", "殖民地列表中使用的缩略图"),
    "panel": ("The {} panel", "“{}”面板"), "map": ("Map: {}", "星图：{}"),
    "figure": ("Figure {}: ", "图 {}："), "related": ("See also", "另请参阅"),
    "rank": ("Rank", "军衔"), "commands": ("Usual command", "通常指挥"),
    "resource": ("Resource", "资源"), "source": ("Comes from", "来源"), "use": ("Used for", "用途"),
    "term": ("Term", "术语"), "original": ("English", "英文原文"), "meaning": ("Meaning", "释义"),
    "problem": ("Problem", "问题"), "fix": ("What to do", "解决方法"),
    "colony_figures": ("Key figures", "主要数据"),
}
WELCOME = [
    ("Welcome aboard, Commander. This manual covers everything the in-game help has no room for: the "
     "figures of every ship, the needs of every colony and the workings of the systems that keep "
     "them alive.",
     "欢迎登舰，指挥官。本手册涵盖了游戏内帮助无法容纳的全部内容：每艘舰船的性能参数、每个殖民地的需求，"
     "以及维持它们运转的各项系统的工作原理。"),
    ("Use the table of contents to browse, the search page to find a word, and the arrow keys to turn "
     "the pages.",
     "你可以通过目录浏览，通过搜索页面查找关键词，并使用方向键翻页。"),
]
SEARCH_TEXT = {
    "intro": ("Type a word or part of a word. The search looks through the titles and text of every page.",
              "输入一个词或词的一部分。搜索会检查每一页的标题和正文。"),
    "placeholder": ("Search the manual", "搜索手册"),
    "empty": ("No page contains that word.", "没有页面包含该词。"),
}
APPENDIX = [("ranks", ("Ranks", "军衔")), ("resources", ("Resources", "资源一览")),
            ("faq", ("Frequently asked questions", "常见问题")),
            ("troubleshooting", ("Troubleshooting", "故障排除"))]
ROOT_PAGES = [("index", BOOK_TITLE), ("foreword", ("Foreword", "前言")), ("toc", UI["contents"]),
              ("glossary", UI["glossary"]), ("search", UI["search"])]


def esc(text):
    return html.escape(text, quote=True)


def page_order():
    """All pages as (path below book/, title pair, chapter folder or None)."""
    pages = [(name + ".html", title, None) for name, title in ROOT_PAGES[:2]]
    for s in SHIPS:
        pages.append(("pages/ships/%s.html" % s["id"], s["name"], "ships"))
    for c in COLONIES:
        pages.append(("pages/colonies/%s.html" % c["id"], c["name"], "colonies"))
    for c in CONTROLS:
        pages.append(("pages/controls/%s.html" % c["id"], c["title"], "controls"))
    for s in SYSTEMS:
        pages.append(("pages/systems/%s.html" % s["id"], s["title"], "systems"))
    for name, title in APPENDIX:
        pages.append(("pages/appendix/%s.html" % name, title, "appendix"))
    pages += [(name + ".html", title, None) for name, title in ROOT_PAGES[2:]]
    return pages


def link(src, dst):
    """Relative link between two paths below book/."""
    return "../" * src.count("/") + dst


class Figures:
    """Numbers the figures of one page."""

    def __init__(self, lang, page):
        self.lang, self.page, self.n = lang, page, 0

    def __call__(self, src, caption, width, height, cls="figure"):
        self.n += 1
        label = T(UI["figure"], self.lang).format(self.n) + caption
        return ('<figure class="%s"><img src="%s" alt="%s" width="%d" height="%d">'
                '<figcaption>%s</figcaption></figure>\n'
                % (cls, link(self.page, src), esc(caption), width, height, esc(label)))


def table(head, rows, cls="data"):
    out = ['<table class="%s">' % cls, "<thead><tr>"]
    out += ["<th>%s</th>" % esc(h) for h in head]
    out.append("</tr></thead><tbody>")
    for row in rows:
        out.append("<tr>" + "".join("<td>%s</td>" % cell for cell in row) + "</tr>")
    out.append("</tbody></table>\n")
    return "".join(out)


def paragraphs(pairs, lang):
    return "".join("<p>%s</p>\n" % esc(T(p, lang)) for p in pairs)


def title_case(label):
    return label[:1] + label[1:].lower()


def wrap_page(lang, path, title, body, chapter):
    order = page_order()
    paths = [p for p, _, _ in order]
    i = paths.index(path)
    prev_page = order[i - 1] if i > 0 else None
    next_page = order[i + 1] if i + 1 < len(order) else None
    base = "../" * path.count("/")
    crumbs = ['<a href="%sindex.html">%s</a>' % (base, esc(T(UI["home"], lang)))]
    if chapter:
        ch = next(c for c in CHAPTERS if c[0] == chapter)
        first = next(p for p, _, c in order if c == chapter)
        crumbs.append('<a href="%s">%s</a>' % (link(path, first), esc(T(ch[1], lang))))
    crumbs.append("<span>%s</span>" % esc(T(title, lang)))
    pager = []
    if prev_page:
        pager.append('<a rel="prev" href="%s">&larr; %s: %s</a>'
                     % (link(path, prev_page[0]), esc(T(UI["prev"], lang)), esc(T(prev_page[1], lang))))
    if next_page:
        pager.append('<a rel="next" href="%s">%s: %s &rarr;</a>'
                     % (link(path, next_page[0]), esc(T(UI["next"], lang)), esc(T(next_page[1], lang))))
    sep = " - " if lang == "en" else " — "
    head_title = T(title, lang) if title == BOOK_TITLE else T(title, lang) + sep + T(BOOK_TITLE, lang)
    return (
        '<!DOCTYPE html>\n<html lang="%s">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        "<title>%s</title>\n"
        '<link rel="stylesheet" href="{b}css/book.css">\n'
        '<link rel="stylesheet" href="{b}css/tables.css">\n'
        '<link rel="stylesheet" href="{b}css/print.css" media="print">\n'
        '<link rel="alternate stylesheet" href="{b}css/night.css" title="night">\n'
        '<script src="{b}js/theme.js" defer></script>\n'
        '<script src="{b}js/nav.js" defer></script>\n'
        '<script src="{b}js/zoom.js" defer></script>\n'
        "</head>\n<body>\n"
        '<header class="masthead"><a class="book" href="{b}index.html">%s</a>\n'
        '<nav class="tools"><a href="{b}toc.html">%s</a> <a href="{b}search.html">%s</a> '
        '<a href="{b}glossary.html">%s</a> <button type="button" id="theme-toggle">%s</button></nav>'
        "</header>\n"
        '<nav class="crumbs">%s</nav>\n<main>\n<h1>%s</h1>\n%s</main>\n'
        '<nav class="pager">%s</nav>\n<footer>%s</footer>\n</body>\n</html>\n'
    ).replace("{b}", base) % (
        "en" if lang == "en" else "zh-CN", esc(head_title), esc(T(BOOK_TITLE, lang)),
        esc(T(UI["contents"], lang)), esc(T(UI["search"], lang)), esc(T(UI["glossary"], lang)),
        esc(T(UI["night"], lang)), " &rsaquo; ".join(crumbs), esc(T(title, lang)), body,
        " ".join(pager), esc(T(UI["footer"], lang)))


def ship_page(lang, s, path):
    fig = Figures(lang, path)
    name = T(s["name"], lang)
    body = '<p class="lead">%s: %s</p>\n' % (esc(T(UI["role"], lang)), esc(T(s["role"], lang)))
    cap = name + (": " if lang == "en" else "：") + T(UI["arrangement"], lang)
    body += fig("images/ships/%s.png" % s["id"], cap, 440, 260)
    icons = ["stat-crew", None, "stat-hull", "stat-cargo", "stat-jump", None]
    rows = []
    for label, value, icon in zip(SHIP_STAT_NAMES, s["stats"], icons):
        mark = ('<img class="icon" src="%s" alt="" width="16" height="16"> '
                % link(path, "images/icons/%s.png" % icon)) if icon else ""
        rows.append((mark + esc(T(label, lang)), "{:,}".format(value)))
    body += "<h2>%s</h2>\n" % esc(T(UI["data"], lang))
    body += table((T(UI["data"], lang), T(UI["value"], lang)), rows, "stats")
    body += "<h2>%s</h2>\n" % esc(T(UI["overview"], lang)) + paragraphs(s["text"], lang)
    body += "<h2>%s</h2>\n<ul class=\"tips\">\n" % esc(T(UI["tips"], lang))
    body += "".join("<li>%s</li>\n" % esc(T(t, lang)) for t in s["tips"]) + "</ul>\n"
    body += '<aside class="note">' + fig("images/ships/%s-silhouette.png" % s["id"],
                                         T(UI["silhouette"], lang), 240, 100, "silhouette") + "</aside>\n"
    body += "<h2>%s</h2>\n" % esc(T(UI["compare"], lang))
    rows = []
    for other in SHIPS:
        cell = esc(T(other["name"], lang))
        if other is not s:
            cell = '<a href="%s.html">%s</a>' % (other["id"], cell)
        rows.append((cell, esc(T(other["role"], lang)), "{:,}".format(other["stats"][2]),
                     "{:,}".format(other["stats"][4]), "{:,}".format(other["stats"][5])))
    body += table((T(UI["hull"], lang), T(UI["role"], lang), T(SHIP_STAT_NAMES[2], lang),
                   T(SHIP_STAT_NAMES[4], lang), T(SHIP_STAT_NAMES[5], lang)), rows, "compare")
    return body


def colony_page(lang, c, path):
    fig = Figures(lang, path)
    name = T(c["name"], lang)
    body = fig("images/colonies/%s.jpg" % c["id"], T(UI["typical"], lang).format(name), 480, 300)
    body += paragraphs(c["text"], lang)
    body += "<h2>%s</h2>\n" % esc(T(UI["colony_figures"], lang))
    rows = [(esc(T(label, lang)), "{:,}".format(v)) for label, v in zip(COLONY_STAT_NAMES, c["stats"])]
    body += table((T(UI["colony_figures"], lang), T(UI["value"], lang)), rows, "stats")
    body += '<aside class="note">' + fig("images/colonies/%s-thumb.jpg" % c["id"],
                                         T(UI["thumb"], lang), 160, 100, "thumb") + "</aside>\n"
    if c["map"]:
        body += fig("images/maps/%s.jpg" % c["map"],
                    T(UI["map"], lang).format(map_title(c["map"], lang)), 640, 400)
    if c["id"] == "outpost":
        body += fig("images/diagrams/colony-growth.svg", T(DIAGRAMS["colony-growth"][1], lang), 640, 200)
    return body


def map_title(map_id, lang):
    label = T(MAPS[map_id], lang)
    return title_case(label) if lang == "en" else label


def controls_page(lang, c, path):
    fig = Figures(lang, path)
    body = paragraphs(c["text"], lang)
    for shot in c["ui"]:
        label = T(UI_SHOTS[shot][0], lang)
        body += fig("images/ui/%s.png" % shot,
                    T(UI["panel"], lang).format(title_case(label) if lang == "en" else label), 480, 300)
    body += "<h2>%s</h2>\n" % esc(T(UI["keys"], lang))
    rows = [("<kbd>%s</kbd>" % esc(T(k, lang)), esc(T(a, lang))) for k, a in c["keys"]]
    body += table((T(UI["key"], lang), T(UI["action"], lang)), rows, "keys")
    if c["diagram"]:
        layout, title, _ = DIAGRAMS[c["diagram"]]
        w, h = diagram_size(layout, len(DIAGRAMS[c["diagram"]][2]))
        body += fig("images/diagrams/%s.svg" % c["diagram"], T(title, lang), w, h)
    return body


def systems_page(lang, s, path):
    fig = Figures(lang, path)
    body = paragraphs(s["text"][:1], lang)
    layout, title, nodes = DIAGRAMS[s["diagram"]]
    w, h = diagram_size(layout, len(nodes))
    body += fig("images/diagrams/%s.svg" % s["diagram"], T(title, lang), w, h)
    body += paragraphs(s["text"][1:], lang)
    if s["map"]:
        body += fig("images/maps/%s.jpg" % s["map"], T(UI["map"], lang).format(map_title(s["map"], lang)),
                    640, 400)
    return body


def appendix_page(lang, name, path):
    fig = Figures(lang, path)
    if name == "ranks":
        rows = [(esc(T(r, lang)), esc(T(c, lang))) for r, c in RANKS]
        body = table((T(UI["rank"], lang), T(UI["commands"], lang)), rows)
        w, h = diagram_size("layers", 4)
        body += fig("images/diagrams/command-chain.svg", T(DIAGRAMS["command-chain"][1], lang), w, h)
        return body
    if name == "resources":
        rows = []
        for (res, src, use), icon in zip(RESOURCES, RESOURCE_ICONS):
            mark = '<img class="icon" src="%s" alt="" width="16" height="16"> ' % link(
                path, "images/icons/%s.png" % icon)
            rows.append((mark + esc(T(res, lang)), esc(T(src, lang)), esc(T(use, lang))))
        body = table((T(UI["resource"], lang), T(UI["source"], lang), T(UI["use"], lang)), rows)
        body += fig("images/diagrams/resource-chain.svg", T(DIAGRAMS["resource-chain"][1], lang), 640, 200)
        body += fig("images/maps/sector-drift.jpg", T(UI["map"], lang).format(map_title("sector-drift", lang)),
                    640, 400)
        return body
    if name == "faq":
        body = '<dl class="faq">\n'
        for q, a in FAQ:
            body += "<dt>%s</dt>\n<dd>%s</dd>\n" % (esc(T(q, lang)), esc(T(a, lang)))
        return body + "</dl>\n"
    rows = [('<img class="icon" src="%s" alt="" width="16" height="16"> %s'
             % (link(path, "images/icons/warn.png"), esc(T(p, lang))), esc(T(f, lang))) for p, f in TROUBLES]
    body = table((T(UI["problem"], lang), T(UI["fix"], lang)), rows)
    body += fig("images/diagrams/troubleshooting-flow.svg",
                T(DIAGRAMS["troubleshooting-flow"][1], lang), 640, 200)
    return body


def root_page(lang, name, path):
    fig = Figures(lang, path)
    order = page_order()
    if name == "index":
        body = fig("images/title.png", T(BOOK_TITLE, lang), 640, 160, "banner")
        body += paragraphs(WELCOME, lang) + '<ul class="chapters">\n'
        for folder, title, summary in CHAPTERS:
            first = next(p for p, _, c in order if c == folder)
            body += '<li><a href="%s">%s</a> %s</li>\n' % (first, esc(T(title, lang)), esc(T(summary, lang)))
        body += "</ul>\n"
        for banner in ("chapter-ships", "chapter-colonies", "chapter-systems"):
            body += fig("images/%s.png" % banner, T(BANNERS[banner], lang), 640, 160, "banner")
        return body
    if name == "foreword":
        body = paragraphs(FOREWORD, lang)
        if lang == "zh":
            body += '<p class="note">%s</p>\n' % esc(TRANSLATOR_NOTE)
        body += fig("images/maps/sector-core.jpg", T(UI["map"], lang).format(map_title("sector-core", lang)),
                    640, 400)
        return body
    if name == "toc":
        body = '<ol class="toc">\n'
        for p, title, chapter in order:
            if chapter is None:
                body += '<li><a href="%s">%s</a></li>\n' % (p, esc(T(title, lang)))
        for folder, title, _ in CHAPTERS:
            body += "<li>%s<ol>\n" % esc(T(title, lang))
            for p, t, chapter in order:
                if chapter == folder:
                    body += '<li><a href="%s">%s</a></li>\n' % (p, esc(T(t, lang)))
            body += "</ol></li>\n"
        return body + "</ol>\n"
    if name == "glossary":
        if lang == "en":
            rows = [(esc(t[0]), esc(d[0])) for t, d in GLOSSARY]
            return table((T(UI["term"], lang), T(UI["meaning"], lang)), rows)
        rows = [(esc(t[1]), esc(t[0]), esc(d[1])) for t, d in GLOSSARY]
        return table((T(UI["term"], lang), T(UI["original"], lang), T(UI["meaning"], lang)), rows)
    # The search page; js/search.js reads the table of contents and the pages.
    return ('<p>%s</p>\n<form id="search" role="search"><input type="search" id="search-box" '
            'placeholder="%s" autofocus> <button type="submit">%s</button></form>\n'
            '<ol id="search-results" data-empty="%s"></ol>\n'
            '<script src="js/search.js" defer></script>\n'
            % (esc(T(SEARCH_TEXT["intro"], lang)), esc(T(SEARCH_TEXT["placeholder"], lang)),
               esc(T(UI["search"], lang)), esc(T(SEARCH_TEXT["empty"], lang))))


def html_pages(lang):
    out = {}
    ships = {s["id"]: s for s in SHIPS}
    colonies = {c["id"]: c for c in COLONIES}
    controls = {c["id"]: c for c in CONTROLS}
    systems = {s["id"]: s for s in SYSTEMS}
    for path, title, chapter in page_order():
        leaf = path.rsplit("/", 1)[-1][:-5]
        if chapter == "ships":
            body = ship_page(lang, ships[leaf], path)
        elif chapter == "colonies":
            body = colony_page(lang, colonies[leaf], path)
        elif chapter == "controls":
            body = controls_page(lang, controls[leaf], path)
        elif chapter == "systems":
            body = systems_page(lang, systems[leaf], path)
        elif chapter == "appendix":
            body = appendix_page(lang, leaf, path)
        else:
            body = root_page(lang, leaf, path)
        out[path] = wrap_page(lang, path, title, body, chapter).encode("utf-8")
    return out


# ---------------------------------------------------------------------------
# Style sheets.  The Chinese sheets change the fonts, the spacing that CJK
# text needs and the words that CSS itself puts on the page.
# ---------------------------------------------------------------------------

CSS_LANG = {
    "en": {"font": '"Segoe UI", "Helvetica Neue", Arial, sans-serif', "line": "1.55", "spacing": "normal",
           "heading": 'Georgia, "Times New Roman", serif', "note": '"Note: "', "tip": '"Tip: "',
           "quotes": '"\\201C" "\\201D" "\\2018" "\\2019"', "page": '"Page " counter(page)',
           "align": "left", "accent": "#2f6f9f", "size": "16px", "url": '" (" attr(href) ")"'},
    "zh": {"font": '"Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC", "Source Han Sans SC", SimHei, '
                   'sans-serif', "line": "1.8", "spacing": "0.02em",
           "heading": '"Microsoft YaHei", "PingFang SC", "Noto Sans CJK SC", SimHei, sans-serif',
           "note": '"注意："', "tip": '"提示："', "quotes": '"\\201C" "\\201D" "\\2018" "\\2019"',
           "page": '"第 " counter(page) " 页"', "align": "justify", "accent": "#9f4f2f", "size": "17px",
           "url": '"（" attr(href) "）"'},
}

BOOK_CSS = """/* Page layout of the technical manual. */
:root {
  --ink: #1d2430;
  --paper: #f6f4ee;
  --rule: #c9c3b5;
  --accent: @accent@;
}
html { font-size: @size@; }
body {
  margin: 0;
  background: var(--paper);
  color: var(--ink);
  font-family: @font@;
  line-height: @line@;
  letter-spacing: @spacing@;
}
h1, h2, h3 { font-family: @heading@; font-weight: 600; line-height: 1.25; }
h1 { font-size: 2rem; margin: 0.5em 0 0.75em; border-bottom: 2px solid var(--accent); }
h2 { font-size: 1.35rem; margin-top: 1.75em; }
p, li, dd { text-align: @align@; }
q { quotes: @quotes@; }
a { color: var(--accent); text-decoration: none; }
a:hover { text-decoration: underline; }
.masthead {
  display: flex;
  justify-content: space-between;
  align-items: center;
  padding: 0.5rem 1.5rem;
  background: #1b2a3c;
  color: #e8eef5;
}
.masthead a { color: inherit; }
.masthead .book { font-weight: 600; }
.masthead .tools a, .masthead .tools button { margin-left: 1rem; }
.masthead button {
  font: inherit;
  color: inherit;
  background: transparent;
  border: 1px solid currentColor;
  border-radius: 3px;
  cursor: pointer;
}
.crumbs { padding: 0.5rem 1.5rem; font-size: 0.875rem; color: #5b6472; }
main { max-width: 46rem; margin: 0 auto; padding: 0 1.5rem 2rem; }
.lead { font-size: 1.15rem; color: #3c4656; }
figure { margin: 1.5rem 0; text-align: center; }
figure img { max-width: 100%; height: auto; border: 1px solid var(--rule); cursor: zoom-in; }
figure.zoomed img { max-width: none; cursor: zoom-out; }
figcaption { font-size: 0.875rem; color: #5b6472; margin-top: 0.35rem; }
figure.banner img { border: 0; }
img.icon { vertical-align: -3px; }
.note {
  border-left: 4px solid var(--accent);
  background: rgba(47, 111, 159, 0.07);
  padding: 0.5rem 1rem;
}
.note::before { content: @note@; font-weight: 600; }
aside.note::before { content: none; }
aside.note figure { margin: 0.5rem 0; }
.tips li::before { content: @tip@; font-weight: 600; color: var(--accent); }
.tips { list-style: none; padding-left: 0; }
.chapters li { margin-bottom: 0.5rem; }
.chapters a { font-weight: 600; margin-right: 0.5em; }
.toc ol { margin: 0.25rem 0 0.75rem; }
.faq dt { font-weight: 600; margin-top: 1rem; }
.faq dd { margin-left: 1.5rem; }
kbd {
  font-family: Consolas, "Courier New", monospace;
  padding: 0.05em 0.4em;
  border: 1px solid #9aa3b0;
  border-bottom-width: 2px;
  border-radius: 3px;
  background: #fff;
  white-space: nowrap;
}
#search-box { width: 70%; font: inherit; padding: 0.3rem 0.5rem; }
#search-results:empty::after { content: attr(data-empty); color: #5b6472; }
.pager {
  display: flex;
  justify-content: space-between;
  max-width: 46rem;
  margin: 0 auto;
  padding: 1rem 1.5rem;
  border-top: 1px solid var(--rule);
}
footer { text-align: center; font-size: 0.8rem; color: #5b6472; padding: 1rem 1.5rem 2rem; }
"""

TABLES_CSS = """/* Tables: ship data, comparisons and key lists. */
table { border-collapse: collapse; width: 100%; margin: 1rem 0; font-size: 0.95rem; }
th, td { border: 1px solid var(--rule, #c9c3b5); padding: 0.35rem 0.6rem; vertical-align: top; }
th { background: #e4e0d6; text-align: @align_th@; font-weight: 600; }
tbody tr:nth-child(even) { background: rgba(0, 0, 0, 0.03); }
table.stats { width: auto; min-width: 50%; }
table.stats td:last-child, table.compare td:nth-child(n+3) {
  text-align: right;
  font-variant-numeric: tabular-nums;
}
table.keys td:first-child { width: 12em; white-space: nowrap; }
table.compare td:first-child { white-space: nowrap; }
@media (max-width: 600px) {
  table.compare th:nth-child(2), table.compare td:nth-child(2) { display: none; }
}
"""

PRINT_CSS = """/* Printing: no navigation, page numbers, link targets after the text. */
@page {
  margin: 2cm;
  @bottom-center { content: @page@; font-size: 9pt; }
}
.masthead, .crumbs, .pager, #theme-toggle, #search { display: none; }
body { background: #fff; color: #000; font-size: 11pt; }
main { max-width: none; padding: 0; }
main a[href^="http"]::after { content: @url@; font-size: 0.85em; }
figure, table { page-break-inside: avoid; }
h1, h2 { page-break-after: avoid; }
"""

NIGHT_CSS = """/* Night mode: dark pages for playing in a dark room. */
:root { --ink: #d7dde6; --paper: #10151c; --rule: #334052; }
body { background: var(--paper); color: var(--ink); @weight@}
.masthead { background: #0a0e13; }
.lead, .crumbs, figcaption, footer { color: #9aa6b6; }
th { background: #1d2633; }
tbody tr:nth-child(even) { background: rgba(255, 255, 255, 0.04); }
kbd { background: #1d2633; border-color: #4b5a6e; }
figure img { filter: brightness(0.9); }
a { color: @night_link@; }
"""


def css_files(lang):
    v = dict(CSS_LANG[lang])
    v["align_th"] = "left" if lang == "en" else "center"
    v["weight"] = "" if lang == "en" else "font-weight: 300; "
    v["night_link"] = "#7fb7e6" if lang == "en" else "#e6a27f"

    def fill(text):
        for key, value in v.items():
            text = text.replace("@%s@" % key, value)
        return text.encode("utf-8")

    return {"css/book.css": fill(BOOK_CSS), "css/tables.css": fill(TABLES_CSS),
            "css/print.css": fill(PRINT_CSS), "css/night.css": fill(NIGHT_CSS)}


# ---------------------------------------------------------------------------
# SVG diagrams
# ---------------------------------------------------------------------------

def diagram_size(layout, count):
    if layout == "chain":
        return 640, 200
    if layout == "cycle":
        return 480, 400
    return 480, 100 + 70 * count


def svg_diagram(name, lang):
    layout, title, nodes = DIAGRAMS[name]
    w, h = diagram_size(layout, len(nodes))
    if lang == "en":
        font, size, stroke, fill, ink = "'Segoe UI', Arial, sans-serif", 14, "#2f6f9f", "#e8f0f8", "#1d2430"
    else:
        font, size, stroke, fill, ink = ("'Microsoft YaHei', 'PingFang SC', 'Noto Sans CJK SC', SimHei, "
                                         "sans-serif"), 15, "#9f4f2f", "#f8efe6", "#3a2418"
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
           'role="img" aria-labelledby="title">' % (w, h, w, h),
           '<title id="title">%s</title>' % esc(T(title, lang)),
           '<defs><marker id="arrow" viewBox="0 0 10 10" refX="9" refY="5" markerWidth="7" '
           'markerHeight="7" orient="auto"><path d="M0,0 L10,5 L0,10 z" fill="%s"/></marker></defs>' % stroke,
           "<style>text { font-family: %s; font-size: %dpx; fill: %s; } "
           ".title { font-size: %dpx; font-weight: bold; } "
           ".box { fill: %s; stroke: %s; stroke-width: 2; } "
           ".link { stroke: %s; stroke-width: 2; fill: none; marker-end: url(#arrow); }</style>"
           % (font, size, ink, size + 4, fill, stroke, stroke),
           '<rect width="%d" height="%d" fill="#ffffff"/>' % (w, h),
           '<text class="title" x="20" y="32">%s</text>' % esc(T(title, lang))]
    boxes = []
    if layout == "chain":
        gap, n = 28, len(nodes)
        bw = (w - 40 - gap * (n - 1)) // n
        for i in range(n):
            boxes.append((20 + i * (bw + gap), 90, bw, 56))
        links = [(i, i + 1) for i in range(n - 1)]
    elif layout == "cycle":
        n, cx, cy, r = len(nodes), w // 2, h // 2 + 20, 130
        for i in range(n):
            a = -math.pi / 2 + 2 * math.pi * i / n
            boxes.append((int(cx + r * math.cos(a)) - 70, int(cy + r * math.sin(a)) - 24, 140, 48))
        links = [(i, (i + 1) % n) for i in range(n)]
    else:
        for i in range(len(nodes)):
            inset = 16 * i
            boxes.append((60 + inset, 60 + 70 * i, w - 120 - 2 * inset, 46))
        links = [(i, i + 1) for i in range(len(nodes) - 1)]
    for (x, y, bw, bh), label in zip(boxes, nodes):
        out.append('<rect class="box" x="%d" y="%d" width="%d" height="%d" rx="8"/>' % (x, y, bw, bh))
        out.append('<text x="%d" y="%d" text-anchor="middle">%s</text>'
                   % (x + bw // 2, y + bh // 2 + size // 3, esc(T(label, lang))))
    for a, b in links:
        (xa, ya, wa, ha), (xb, yb, wb, hb) = boxes[a], boxes[b]
        ax, ay, bx, by = xa + wa / 2, ya + ha / 2, xb + wb / 2, yb + hb / 2
        # Start and end on the box edges, so the arrow heads stay visible.
        sa = min(wa / 2 / max(abs(bx - ax), 1e-9), ha / 2 / max(abs(by - ay), 1e-9))
        sb = min(wb / 2 / max(abs(bx - ax), 1e-9), hb / 2 / max(abs(by - ay), 1e-9))
        x1, y1 = ax + (bx - ax) * sa, ay + (by - ay) * sa
        x2, y2 = bx - (bx - ax) * (sb + 0.03), by - (by - ay) * (sb + 0.03)
        out.append('<path class="link" d="M%.1f,%.1f L%.1f,%.1f"/>' % (x1, y1, x2, y2))
    out.append("</svg>")
    return ("\n".join(out) + "\n").encode("utf-8")


# ---------------------------------------------------------------------------
# Pictures.  Grain (random noise) is what gives them their weight; the
# amounts below were chosen so that book.zip comes to about 1.87 MB.
# ---------------------------------------------------------------------------

GRAIN_SHIP, GRAIN_UI, GRAIN_BANNER, GRAIN_PHOTO, GRAIN_MAP = 2, 1, 1, 4, 5
JPEG_QUALITY = 88
PALETTE = {
    "en": {"bg": (18, 44, 86), "grid": (40, 78, 130), "hull": (60, 100, 150), "line": (200, 220, 240),
           "label": (240, 246, 255), "panel": (38, 46, 60), "border": (120, 150, 190), "bar": (60, 90, 140),
           "button": (52, 70, 96), "space": (6, 10, 26), "caption": (20, 20, 24), "caption_ink": (255, 255, 255),
           "lane": (90, 160, 220), "sky_top": (10, 20, 50), "sky_bottom": (60, 90, 140)},
    "zh": {"bg": (14, 60, 52), "grid": (36, 100, 88), "hull": (70, 130, 110), "line": (220, 240, 210),
           "label": (255, 236, 170), "panel": (50, 40, 36), "border": (200, 160, 90), "bar": (140, 90, 40),
           "button": (96, 66, 44), "space": (20, 8, 24), "caption": (120, 20, 20), "caption_ink": (255, 230, 120),
           "lane": (220, 150, 60), "sky_top": (50, 10, 20), "sky_bottom": (150, 70, 40)},
}
RESOURCE_ICONS = ["res-ore", "res-alloy", "res-fuel", "res-food", "res-water", "res-credits", "res-data"]


def seeded(*parts):
    return random.Random(":".join(str(p) for p in parts))


def hull_points(ship_id, x, y, length, height):
    rng = seeded("hull", ship_id)
    n = 7
    cy = y + height / 2
    half = [height / 2 * (0.35 + 0.65 * rng.random()) for _ in range(n - 1)] + [height * 0.06]
    top = [(x + length * i / (n - 1), cy - half[i]) for i in range(n)]
    bottom = [(x + length * i / (n - 1), cy + half[i]) for i in reversed(range(n))]
    return top + [(x + length + height * 0.12, cy)] + bottom


def draw_ship(ship, lang):
    p = PALETTE[lang]
    c = Canvas(440, 260, p["bg"])
    step = 20 if lang == "en" else 16
    for x in range(0, c.w, step):
        c.rect(x, 0, 1, c.h, p["grid"])
    for y in range(0, c.h, step):
        c.rect(0, y, c.w, 1, p["grid"])
    x0, y0, length, height = 70, 70, 290, 110
    c.rect(x0 - 24, y0 + height // 2 - 26, 26, 52, p["line"])
    c.polygon(hull_points(ship["id"], x0, y0, length, height), p["hull"])
    c.grain(seeded("grain", ship["id"], lang), GRAIN_SHIP, 0, y0 - 5, c.w, height + 10)
    pts = hull_points(ship["id"], x0, y0, length, height)
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(int(a[0]), int(a[1]), int(b[0]), int(b[1]), p["line"])
    c.text(12, 12, T(ship["name"], lang), p["label"], 2)
    for i, part in enumerate(ship["parts"]):
        px = x0 + length - 30 - i * (length - 40) // 2
        py = y0 + height // 2
        ly = 52 if i % 2 == 0 else 212
        c.line(px, py, px, ly + 4, p["label"])
        c.disc(px, py, 3, p["label"])
        label = T(part, lang) if lang == "zh" else T(part, lang).upper()
        c.text(max(4, min(c.w - text_width(label) - 4, px - text_width(label) // 2)), ly - 8 if i % 2 == 0 else ly + 8,
               label, p["label"])
    crew, _, hull, _, jump, _ = ship["stats"]
    stats = ("CREW %d  HULL %d  JUMP %d LY" % (crew, hull, jump) if lang == "en"
             else "船员 %d  舰体 %d  跃迁 %d 光年" % (crew, hull, jump))
    c.text(12, c.h - 14, stats, p["label"])
    return png_bytes(c)


def draw_ship_silhouette(ship):
    c = Canvas(240, 100, (236, 234, 228))
    c.rect(24, 38, 14, 24, (40, 44, 52))
    c.polygon(hull_points(ship["id"], 36, 20, 170, 60), (40, 44, 52))
    return png_bytes(c)


def draw_ui(shot, lang):
    p = PALETTE[lang]
    title, buttons = UI_SHOTS[shot]
    c = Canvas(480, 300, p["space"])
    c.stars(seeded("ui-stars", shot), 160)
    c.rect(40, 36, 400, 228, p["panel"])
    c.frame(40, 36, 400, 228, p["border"], 2)
    c.rect(42, 38, 396, 26, p["bar"])
    layout = seeded("ui-layout", shot)
    for i in range(6):
        width = 60 + layout.randrange(150)
        c.rect(230, 84 + i * 26, 190, 18, p["button"])
        c.rect(232, 86 + i * 26, width - 50, 14, p["border"])
    c.grain(seeded("grain", shot, lang), GRAIN_UI, 226, 80, 200, 165)
    c.text(52, 45, T(title, lang), p["label"], 1 if lang == "zh" else 2)
    for i, label in enumerate(buttons):
        y = 80 + i * 34
        c.rect(56, y, 150, 26, p["button"])
        c.frame(56, y, 150, 26, p["border"])
        c.text(64, y + 10, T(label, lang), p["label"])
    return png_bytes(c)


def draw_banner(name, lang):
    p = PALETTE[lang]
    c = Canvas(640, 160)
    c.vgradient(0, 0, 640, 160, p["sky_top"], p["sky_bottom"])
    c.stars(seeded("banner-stars", name), 220)
    planet = seeded("banner-planet", name)
    c.disc(460 + planet.randrange(140), 150 + planet.randrange(60), 90 + planet.randrange(40), p["hull"])
    c.grain(seeded("grain", name, lang), GRAIN_BANNER)
    c.text(20, 64, T(BANNERS[name], lang), p["label"], 4)
    return png_bytes(c)


def draw_colony_scene(colony, lang, w, h, caption):
    sky_top, sky_bottom = colony["sky"]
    c = Canvas(w, h)
    horizon = int(h * 0.62)
    c.vgradient(0, 0, w, horizon, sky_top, sky_bottom)
    if sum(sky_top) < 150:
        c.stars(seeded("colony-stars", colony["id"], w), w * h // 900)
    rng = seeded("colony-land", colony["id"])
    hills = [(0, h)]
    for i in range(9):
        hills.append((w * i / 8, horizon - h * 0.08 * rng.random()))
    hills.append((w, h))
    c.polygon(hills, colony["ground"])
    c.grain(seeded("grain", colony["id"], lang, w), GRAIN_PHOTO, 0, horizon - int(h * 0.08), w,
            h - horizon + int(h * 0.08))
    shade = tuple(min(255, v + 60) for v in colony["ground"])
    for _ in range(3 + rng.randrange(4)):
        x = int(w * (0.1 + 0.8 * rng.random()))
        if rng.random() < 0.6:
            c.disc(x, horizon + int(h * 0.06), int(h * (0.05 + 0.08 * rng.random())), shade, upper_only=True)
        else:
            tw = int(w * 0.03)
            th = int(h * (0.1 + 0.15 * rng.random()))
            c.rect(x, horizon + int(h * 0.06) - th, tw, th, shade)
            c.rect(x + tw // 3, horizon + int(h * 0.06) - th - 4, 2, 4, (255, 80, 60))
    if caption:
        p = PALETTE[lang]
        c.rect(0, h - 28, w, 28, p["caption"])
        label = T(colony["name"], lang)
        c.text(10, h - 19, label.upper() if lang == "en" else label, p["caption_ink"])
    return c


def draw_map(name, lang):
    p = PALETTE[lang]
    c = Canvas(640, 400, p["space"])
    rng = seeded("map", name)
    for _ in range(4):
        colour = tuple(rng.randrange(20, 90) for _ in range(3))
        x, y, r = rng.randrange(640), rng.randrange(400), 80 + rng.randrange(120)
        for k in range(10):  # a dim halo around a brighter core
            c.disc(x, y, r * (10 - k) // 10, tuple(v * (k + 3) // 12 for v in colour))
    c.grain(seeded("grain", name, lang), GRAIN_MAP)
    c.stars(seeded("map-stars", name), 500)
    picks = rng.sample(range(len(STAR_NAMES)), 5)
    spots = []
    while len(spots) < len(picks):  # keep the labels apart
        x, y = 60 + rng.randrange(440), 70 + rng.randrange(290)
        if all(abs(x - sx) > 150 or abs(y - sy) > 40 for sx, sy in spots):
            spots.append((x, y))
    for (xa, ya), (xb, yb) in zip(spots, spots[1:]):
        c.line(xa, ya, xb, yb, p["lane"], 2)
    c.line(spots[0][0], spots[0][1], spots[-1][0], spots[-1][1], p["lane"])
    for (x, y), k in zip(spots, picks):
        c.disc(x, y, 6, (255, 255, 255))
        c.ring(x, y, 11, p["lane"])
        c.text(min(x + 16, 636 - text_width(T(STAR_NAMES[k], lang))), y - 3, T(STAR_NAMES[k], lang), p["label"])
    c.rect(0, 0, 640, 30, p["caption"])
    c.text(12, 10, T(MAPS[name], lang), p["caption_ink"], 2 if lang == "en" else 1)
    return jpeg_bytes(c, JPEG_QUALITY)


# ---------------------------------------------------------------------------
# Files that the translation leaves alone: they exist only in package.nw.
# ---------------------------------------------------------------------------

def draw_icon(name):
    size = 64 if name == "app" else 48
    c = Canvas(size, size, (246, 244, 238))
    rng = seeded("icon", name)
    colour = (40 + rng.randrange(160), 40 + rng.randrange(160), 40 + rng.randrange(160))
    m = size // 2
    if name.startswith("res-"):
        c.polygon([(m, 6), (size - 6, m), (m, size - 6), (6, m)], colour)
        c.disc(m, m, size // 6, (250, 250, 250))
    elif name.startswith("stat-"):
        c.disc(m, m, size // 2 - 5, colour)
        c.rect(m - 3, 10, 6, size - 20, (250, 250, 250))
    elif name == "warn":
        c.polygon([(m, 4), (size - 4, size - 6), (4, size - 6)], (230, 170, 30))
        c.rect(m - 2, 16, 4, 16, (30, 30, 30))
        c.rect(m - 2, 36, 4, 4, (30, 30, 30))
    else:
        c.vgradient(0, 0, size, size, PALETTE["en"]["sky_top"], PALETTE["en"]["sky_bottom"])
        c.disc(m, m + 12, 22, PALETTE["en"]["hull"])
        c.polygon(hull_points("lark", 10, 14, 40, 16), (240, 246, 255))
    return png_bytes(c)


def draw_texture(name):
    c = Canvas(256, 256)
    rng = seeded("texture", name)
    if name == "hull-plate":
        c.rect(0, 0, 256, 256, (120, 126, 134))
        for y in range(0, 256, 64):
            for x in range(0, 256, 64):
                c.frame(x + (32 if (y // 64) % 2 else 0), y, 64, 64, (80, 86, 94))
        c.grain(rng, 3)
    elif name == "grid":
        c.rect(0, 0, 256, 256, PALETTE["en"]["bg"])
        for i in range(0, 256, 16):
            c.rect(i, 0, 1, 256, PALETTE["en"]["grid"])
            c.rect(0, i, 256, 1, PALETTE["en"]["grid"])
    elif name == "paper":
        c.rect(0, 0, 256, 256, (246, 244, 238))
        c.grain(rng, 2)
    elif name == "scanlines":
        for y in range(0, 256, 2):
            c.rect(0, y, 256, 1, (24, 30, 40))
    elif name == "nebula":
        for _ in range(5):
            c.disc(rng.randrange(256), rng.randrange(256), 40 + rng.randrange(60),
                   tuple(rng.randrange(30, 120) for _ in range(3)))
        c.grain(rng, 4)
        return jpeg_bytes(c, JPEG_QUALITY)
    else:  # starfield
        c.stars(rng, 400)
        return jpeg_bytes(c, JPEG_QUALITY)
    return png_bytes(c)


ICONS = RESOURCE_ICONS + ["stat-crew", "stat-hull", "stat-cargo", "stat-jump", "warn", "app"]
TEXTURES = ["hull-plate.png", "grid.png", "paper.png", "scanlines.png", "nebula.jpg", "starfield.jpg"]

NAV_JS = r"""// Page turning with the arrow keys, and the current page marked in the
// table of contents.
(function () {
  "use strict";
  document.addEventListener("keydown", function (event) {
    if (event.altKey || event.ctrlKey || event.metaKey) return;
    var tag = (event.target && event.target.tagName) || "";
    if (tag === "INPUT" || tag === "TEXTAREA") return;
    var rel = event.key === "ArrowLeft" ? "prev" : event.key === "ArrowRight" ? "next" : null;
    if (!rel) return;
    var link = document.querySelector('.pager a[rel="' + rel + '"]');
    if (link) window.location.href = link.href;
  });
  var here = window.location.pathname.split("/").pop();
  var links = document.querySelectorAll(".toc a");
  for (var i = 0; i < links.length; i++) {
    if (links[i].getAttribute("href").split("/").pop() === here) {
      links[i].classList.add("current");
    }
  }
})();
"""
THEME_JS = r"""// Night mode: switches the alternate style sheet and remembers the choice.
(function () {
  "use strict";
  var KEY = "velmarra-manual-night";
  function apply(on) {
    var sheets = document.querySelectorAll('link[rel~="stylesheet"][title="night"]');
    for (var i = 0; i < sheets.length; i++) sheets[i].disabled = !on;
  }
  var on = false;
  try { on = window.localStorage.getItem(KEY) === "1"; } catch (e) { /* storage may be off */ }
  apply(on);
  var button = document.getElementById("theme-toggle");
  if (!button) return;
  button.addEventListener("click", function () {
    on = !on;
    apply(on);
    try { window.localStorage.setItem(KEY, on ? "1" : "0"); } catch (e) { /* ignore */ }
  });
})();
"""
ZOOM_JS = r"""// Click a figure to see its picture at full size; click again to shrink it.
(function () {
  "use strict";
  var figures = document.querySelectorAll("figure");
  for (var i = 0; i < figures.length; i++) {
    figures[i].addEventListener("click", function () {
      this.classList.toggle("zoomed");
    });
  }
})();
"""
SEARCH_JS = r"""// Full-text search.  The page list comes from the table of contents, so the
// search works in whatever language the pages are written in.
(function () {
  "use strict";
  var form = document.getElementById("search");
  var box = document.getElementById("search-box");
  var results = document.getElementById("search-results");
  if (!form || !box || !results) return;
  var pages = null;

  function fetchText(url) {
    return fetch(url).then(function (r) { return r.text(); });
  }

  function load() {
    if (pages) return Promise.resolve(pages);
    return fetchText("toc.html").then(function (toc) {
      var doc = new DOMParser().parseFromString(toc, "text/html");
      var links = Array.prototype.slice.call(doc.querySelectorAll(".toc a"));
      return Promise.all(links.map(function (a) {
        var href = a.getAttribute("href");
        return fetchText(href).then(function (text) {
          var page = new DOMParser().parseFromString(text, "text/html");
          var main = page.querySelector("main");
          return { href: href, title: a.textContent, text: main ? main.textContent : "" };
        });
      }));
    }).then(function (list) { pages = list; return list; });
  }

  function show(word) {
    var needle = word.trim().toLowerCase();
    while (results.firstChild) results.removeChild(results.firstChild);
    if (!needle) return;
    load().then(function (list) {
      list.forEach(function (page) {
        var hay = (page.title + " " + page.text).toLowerCase();
        var at = hay.indexOf(needle);
        if (at < 0) return;
        var item = document.createElement("li");
        var link = document.createElement("a");
        link.href = page.href;
        link.textContent = page.title;
        item.appendChild(link);
        var snippet = document.createElement("p");
        snippet.textContent = "\u2026" + hay.substr(Math.max(0, at - 40), 100) + "\u2026";
        item.appendChild(snippet);
        results.appendChild(item);
      });
    });
  }

  form.addEventListener("submit", function (event) {
    event.preventDefault();
    show(box.value);
  });
})();
"""


def data_files():
    ships = {s["id"]: dict(zip(["crew", "length", "hull", "cargo", "jump", "cost"], s["stats"])) for s in SHIPS}
    colonies = {c["id"]: dict(zip(["population", "upkeep", "build_days"], c["stats"])) for c in COLONIES}
    hotkeys = {"pause": "Space", "speed_up": "Equal", "speed_down": "Minus", "next_alert": "Tab",
               "galaxy_map": "KeyM", "build_menu": "KeyB", "comms": "KeyC", "manual": "F1",
               "quick_save": "Ctrl+KeyS", "hold": "KeyH", "patrol": "KeyP", "jump": "KeyJ",
               "retreat": "KeyR", "follow": "KeyF", "home": "Home"}

    def dump(obj):
        return (json.dumps(obj, indent=2, sort_keys=True) + "\n").encode("ascii")

    return {"data/ships.json": dump(ships), "data/colonies.json": dump(colonies),
            "data/hotkeys.json": dump(hotkeys)}


PACKAGE_JSON = {
    "name": "velmarra-technical-manual",
    "version": "1.0.0",
    "description": "Technical manual of Velmarra",
    "main": "book/index.html",
    "window": {"title": "Velmarra Technical Manual", "icon": "book/images/icons/app.png",
               "width": 1024, "height": 768, "min_width": 800, "min_height": 600,
               "position": "center", "toolbar": False, "resizable": True},
}
ROOT_INDEX = ('<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
              '<meta http-equiv="refresh" content="0; url=book/index.html">\n'
              "<title>Velmarra Technical Manual</title>\n</head>\n<body>\n"
              '<p><a href="book/index.html">Open the technical manual</a></p>\n</body>\n</html>\n')


# ---------------------------------------------------------------------------
# Assembling the archives
# ---------------------------------------------------------------------------

def translated_files(lang):
    """The files that exist in both languages, keyed by path below book/."""
    files = {}
    files.update(html_pages(lang))
    files.update(css_files(lang))
    for name in BANNERS:
        files["images/%s.png" % name] = draw_banner(name, lang)
    for s in SHIPS:
        files["images/ships/%s.png" % s["id"]] = draw_ship(s, lang)
    for c in COLONIES:
        files["images/colonies/%s.jpg" % c["id"]] = jpeg_bytes(draw_colony_scene(c, lang, 480, 300, True),
                                                               JPEG_QUALITY)
    for shot in UI_SHOTS:
        files["images/ui/%s.png" % shot] = draw_ui(shot, lang)
    for name in MAPS:
        files["images/maps/%s.jpg" % name] = draw_map(name, lang)
    for name in DIAGRAMS:
        files["images/diagrams/%s.svg" % name] = svg_diagram(name, lang)
    return files


def untranslated_files():
    files = {"js/nav.js": NAV_JS.encode("ascii"), "js/theme.js": THEME_JS.encode("ascii"),
             "js/zoom.js": ZOOM_JS.encode("ascii"), "js/search.js": SEARCH_JS.encode("ascii")}
    files.update(data_files())
    for name in ICONS:
        files["images/icons/%s.png" % name] = draw_icon(name)
    for name in TEXTURES:
        files["images/textures/" + name] = draw_texture(name.split(".")[0])
    for s in SHIPS:
        files["images/ships/%s-silhouette.png" % s["id"]] = draw_ship_silhouette(s)
    for c in COLONIES:
        files["images/colonies/%s-thumb.jpg" % c["id"]] = jpeg_bytes(draw_colony_scene(c, "en", 160, 100, False),
                                                                     JPEG_QUALITY)
    return files


def with_folders(files):
    """Adds a folder entry (data None) for every folder that holds a file, and
    orders the entries as a tree walk: each folder before its contents."""
    entries = dict(files)
    for name in files:
        parts = name.split("/")[:-1]
        for i in range(1, len(parts) + 1):
            entries["/".join(parts[:i]) + "/"] = None
    return sorted(entries.items(), key=lambda item: item[0].rstrip("/").split("/"))


def zip_bytes(entries):
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as zf:
        for name, data in entries:
            info = zipfile.ZipInfo(name, date_time=ZIP_TIME)
            info.create_system = 3  # Unix, so the mode bits below mean the same everywhere
            if data is None:
                info.external_attr = (0o40755 << 16) | 0x10
                info.compress_type = zipfile.ZIP_STORED
                zf.writestr(info, b"")
            else:
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                zf.writestr(info, data, compress_type=zipfile.ZIP_DEFLATED, compresslevel=9)
    return buf.getvalue()


def build():
    zh = translated_files("zh")
    en = translated_files("en")
    en.update(untranslated_files())
    book = with_folders({"book/" + k: v for k, v in zh.items()})
    package = [("package.json", (json.dumps(PACKAGE_JSON, indent=2) + "\n").encode("ascii")),
               ("index.html", ROOT_INDEX.encode("ascii"))]
    package += with_folders({"book/" + k: v for k, v in en.items()})
    return zip_bytes(book), zip_bytes(package)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


# ---------------------------------------------------------------------------
# Checks
# ---------------------------------------------------------------------------

def has_cjk(data):
    return any("\u4e00" <= ch <= "\u9fff" for ch in data.decode("utf-8"))


def read_zip(path):
    with zipfile.ZipFile(path) as zf:
        if zf.testzip() is not None:
            raise SystemExit("%s: bad entry %s" % (path, zf.testzip()))
        names = zf.namelist()
        return names, {n: zf.read(n) for n in names}, {i.filename: i for i in zf.infolist()}


def check_archives():
    names, book, _ = read_zip(BOOK_ZIP)
    pnames, pkg, _ = read_zip(PACKAGE_NW)
    folders = [n for n in names if n.endswith("/")]
    problems = []
    if len(names) != 112 or len(folders) != 14:
        problems.append("book.zip: %d entries, %d folders" % (len(names), len(folders)))
    problems += ["book.zip: %s is outside book/" % n for n in names if not n.startswith("book/")]
    problems += ["package.nw lacks %s" % n for n in names if n not in pkg]
    for n in names:
        if n.endswith("/"):
            continue
        if book[n] == pkg.get(n):
            problems.append("%s is the same in both languages" % n)
        if n.endswith((".html", ".svg")):
            if not has_cjk(book[n]):
                problems.append("book.zip: %s has no Chinese text" % n)
            if has_cjk(pkg[n]):
                problems.append("package.nw: %s has Chinese text" % n)
    manifest = json.loads(pkg["package.json"])
    if manifest.get("main") not in pkg:
        problems.append("package.json names a missing main page")
    print("book.zip   : %d entries (%d folders), %d bytes" % (len(names), len(folders), os.path.getsize(BOOK_ZIP)))
    print("package.nw : %d entries (%d folders), %d bytes, %d only in English"
          % (len(pnames), sum(n.endswith("/") for n in pnames), os.path.getsize(PACKAGE_NW),
             len(set(pnames) - set(names))))
    return problems


def replay_install(seven_zip, work):
    """Runs the installer's two archiver steps on copies, without a shell, so
    that 7-Zip expands the wildcard itself as it does under cmd.exe."""
    os.makedirs(os.path.join(work, "TechnicalManual"))
    shutil.copyfile(PACKAGE_NW, os.path.join(work, "TechnicalManual", "package.nw"))
    shutil.copyfile(BOOK_ZIP, os.path.join(work, "book.zip"))
    problems = []
    for args in (["x", "./book.zip", "-o./temp", "-aoa"], ["a", "./TechnicalManual/package.nw", "./temp/*"]):
        run = subprocess.run([seven_zip] + args, cwd=work, capture_output=True)
        if run.returncode != 0 or run.stderr:
            problems.append("7za %s: exit %d, %r" % (" ".join(args), run.returncode, run.stderr[:300]))
    names, after, _ = read_zip(os.path.join(work, "TechnicalManual", "package.nw"))
    _, book, _ = read_zip(BOOK_ZIP)
    pnames, before, _ = read_zip(PACKAGE_NW)
    if len(names) != len(set(names)):
        problems.append("installed package.nw has duplicate names")
    if set(names) != set(pnames):
        problems.append("installed package.nw names differ: +%s -%s"
                        % (sorted(set(names) - set(pnames))[:5], sorted(set(pnames) - set(names))[:5]))
    for n in pnames:
        want = book.get(n, before[n])
        if after.get(n) != want:
            problems.append("installed package.nw: %s is not %s" % (n, "Chinese" if n in book else "unchanged"))
    return problems


def verify():
    problems = check_archives()
    with tempfile.TemporaryDirectory() as tmp:
        if os.path.exists(SEVEN_ZIP):
            # A private executable copy: node_modules itself stays untouched.
            seven_zip = os.path.join(tmp, "7za")
            shutil.copyfile(SEVEN_ZIP, seven_zip)
            os.chmod(seven_zip, stat.S_IRWXU)
            for path in (BOOK_ZIP, PACKAGE_NW):
                run = subprocess.run([seven_zip, "t", path], capture_output=True)
                if run.returncode != 0 or b"Everything is Ok" not in run.stdout:
                    problems.append("7za t %s failed" % path)
            problems += replay_install(seven_zip, os.path.join(tmp, "game"))
        else:
            print("7-Zip not found at %s; archiver checks skipped" % SEVEN_ZIP)
    with open(PACKAGE_NW, "rb") as f:
        print("package.nw MD5: %s" % hashlib.md5(f.read()).hexdigest().upper())
    for p in problems:
        print("PROBLEM: " + p)
    return not problems


def main(argv):
    if any(a not in ("--verify",) for a in argv):
        raise SystemExit("usage: make_manual.py [--verify]")
    book, package = build()
    write(BOOK_ZIP, book)
    write(PACKAGE_NW, package)
    print("wrote %s (%d bytes) and %s (%d bytes)"
          % (os.path.relpath(BOOK_ZIP, ROOT), len(book), os.path.relpath(PACKAGE_NW, ROOT), len(package)))
    if "--verify" in argv and not verify():
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
