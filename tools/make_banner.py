#!/usr/bin/python3
"""Generate resources/banner.txt, the banner art shown above the menu.

The art spells ORVEL, the localisation group's name, in a block font of our
own over a small star field, framed, with a planet's rim at the bottom.

Layout the installer relies on:
  * rows 0..54: exactly 120 printable ASCII characters, each row ending CR LF;
  * row 55: exactly 151 printable ASCII characters, no line end;
  * 6,861 bytes in all.

The installer prints the first 121 bytes of every 363, so what appears on
screen is a sheared sample of rows 0..54; row 55 is never shown.

Deterministic: the star field comes from a seeded generator.  Standard
library only.
"""

import math
import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "banner.txt")

WIDTH = 120
ROWS = 55
LAST_WIDTH = 151
TOTAL = 6861
SEED = 0x0BA22E7

# 7 x 7 glyphs; each cell becomes a 3 x 3 block of characters.
GLYPHS = {
    "O": [".#####.",
          "##...##",
          "##...##",
          "##...##",
          "##...##",
          "##...##",
          ".#####."],
    "R": ["######.",
          "##...##",
          "##...##",
          "######.",
          "##.##..",
          "##..##.",
          "##...##"],
    "V": ["##...##",
          "##...##",
          "##...##",
          "##...##",
          ".##.##.",
          "..###..",
          "...#..."],
    "E": ["#######",
          "##.....",
          "##.....",
          "######.",
          "##.....",
          "##.....",
          "#######"],
    "L": ["##.....",
          "##.....",
          "##.....",
          "##.....",
          "##.....",
          "##.....",
          "#######"],
}
SCALE_X = 3
SCALE_Y = 3
GAP = 2


def blank_canvas(rng):
    rows = []
    for y in range(ROWS):
        if y == 0 or y == ROWS - 1:
            rows.append(list("+" + "=" * (WIDTH - 2) + "+"))
            continue
        row = [" "] * WIDTH
        row[0] = row[-1] = "|"
        for x in range(2, WIDTH - 2):
            r = rng.random()
            if r < 0.012:
                row[x] = "."
            elif r < 0.016:
                row[x] = "*"
            elif r < 0.018:
                row[x] = "+"
        rows.append(row)
    return rows


def put_text(rows, y, text):
    x0 = (WIDTH - len(text)) // 2
    for i, ch in enumerate(text):
        rows[y][x0 + i] = ch


def draw_word(rows, word, top):
    # Mask of the scaled letters.
    width = len(word) * 7 * SCALE_X + (len(word) - 1) * GAP
    height = 7 * SCALE_Y
    mask = [[False] * width for _ in range(height)]
    x = 0
    for letter in word:
        glyph = GLYPHS[letter]
        for gy, line in enumerate(glyph):
            for gx, cell in enumerate(line):
                if cell != "#":
                    continue
                for dy in range(SCALE_Y):
                    for dx in range(SCALE_X):
                        mask[gy * SCALE_Y + dy][x + gx * SCALE_X + dx] = True
        x += 7 * SCALE_X + GAP
    left = (WIDTH - width) // 2
    # Clear a box around the word so the star field does not touch it.
    for y in range(top - 1, top + height + 2):
        for xx in range(left - 2, left + width + 3):
            rows[y][xx] = " "
    # A dotted drop shadow down and to the right, then the letters over it.
    for y in range(height):
        for xx in range(width):
            if mask[y][xx]:
                rows[top + y + 1][left + xx + 2] = ":"
    for y in range(height):
        for xx in range(width):
            if mask[y][xx]:
                rows[top + y][left + xx] = "#"
    return top + height + 1


def draw_planet(rows, top):
    """The rim of a large planet rising from the bottom edge, with a ring."""
    cx = WIDTH / 2.0
    # An ellipse, much wider than high: x radius in columns, y in rows.
    rx, ry = 95.0, 14.0
    cy = top + ry
    for x in range(1, WIDTH - 1):
        dx = (x + 0.5 - cx) / rx
        if abs(dx) >= 1.0:
            continue
        y = cy - ry * math.sqrt(1.0 - dx * dx)
        yi = int(round(y))
        if not 1 <= yi < ROWS - 1:
            continue
        slope = ry * dx / math.sqrt(1.0 - dx * dx) / rx
        if abs(slope) < 0.35:
            ch = "_"
        elif slope < 0:
            ch = "/"
        else:
            ch = "\\"
        rows[yi][x] = ch
        for yy in range(yi + 1, ROWS - 1):
            # Sparse surface speckle, fixed by position.
            h = (x * 73856093) ^ (yy * 19349663)
            rows[yy][x] = "." if h % 29 == 0 else " "


def make():
    rng = random.Random(SEED)
    rows = blank_canvas(rng)
    put_text(rows, 3, "  -=[  O R V E L   L O C A L I S A T I O N   G R O U P  ]=-  ")
    # The letters start on a row divisible by three: the installer shows
    # every third row, so each glyph row then stays visible.
    bottom = draw_word(rows, "ORVEL", 6)
    # Text lines also sit on rows divisible by three, for the same reason.
    assert bottom <= 29, bottom
    put_text(rows, 30,
             "   S I M P L I F I E D   C H I N E S E   T R A N S L A T I O N   ")
    put_text(rows, 33, "   for the colony ships of Velmarra   ")
    draw_planet(rows, 38)
    put_text(rows, 51, " ~ made among the stars ~ ")
    for row in rows:
        row[0] = row[-1] = "|"
    rows[0] = list("+" + "=" * (WIDTH - 2) + "+")
    rows[-1] = list("+" + "=" * (WIDTH - 2) + "+")

    tag = " ORVEL LOCALISATION GROUP * SIMPLIFIED CHINESE PACK * VELMARRA "
    pad = LAST_WIDTH - len(tag)
    last = "=" * (pad // 2) + tag + "=" * (pad - pad // 2)

    data = b"".join(("".join(r)).encode("ascii") + b"\r\n" for r in rows)
    data += last.encode("ascii")
    check(data)
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(data)
    print("banner.txt: %d bytes, %d rows" % (len(data), ROWS + 1))


def check(data):
    assert len(data) == TOTAL, len(data)
    lines = data.split(b"\r\n")
    assert len(lines) == ROWS + 1
    for line in lines[:-1]:
        assert len(line) == WIDTH, len(line)
    assert len(lines[-1]) == LAST_WIDTH
    for line in lines:
        assert all(0x20 <= b <= 0x7E for b in line)
    assert b"\n" not in data.replace(b"\r\n", b"")
    assert b"\r" not in data.replace(b"\r\n", b"")


if __name__ == "__main__":
    make()
