#!/usr/bin/python3
"""Generate resources/banner.txt, the banner art shown above the menu.

The art spells ORVEL, the localisation group's name, in a block font of our
own over a small star field, in a closed frame.

Layout the installer relies on (the resource's shape):
  * rows 0..54: exactly 120 printable ASCII characters, each row ending CR LF;
  * row 55: exactly 151 printable ASCII characters, no line end;
  * 6,861 bytes in all.

The installer does not print the rows as they are stored: it prints the
first 121 bytes of every 363, and 121 is one byte less than a stored row
(120 characters and CR LF).  Printed block k therefore starts 3k bytes
before row 3k, and a terminal shows 19 lines:

  * line 0: row 0, then row 0's CR returns to column 0 and the next block's
    first byte, the last character of row 2, overwrites column 0;
  * line k, 1 <= k <= 17: the first 121 - 3k characters of row 3k, then the
    last 3k + 1 characters of row 3k + 2 (the next block's start), 122
    characters in all, ended by row 3k + 2's CR LF;
  * line 18: the first 67 characters of row 54, ended by the installer's own
    line break.

So the picture is drawn as those 19 screen lines first, and each piece is
then put into the row and column where the rule takes it from.  Everything
the rule never takes (rows 3k + 1, the middles of rows 3k + 2, the ends of
rows 3k, row 55) is blank or a plain tag, and only keeps the shape above.

Line 0 has 120 columns and line 18 only 67, so the frame is 120 columns wide
and its bottom steps: the right part closes on line 17, and the left 67
columns reach down one line further, a name plate under the picture.

The script checks its own work: it prints the rows through the selection
rule, renders that as a terminal does (CR to column 0, LF to the next line,
123 columns) and compares the result with the composed lines.

Deterministic: the star field comes from a seeded generator.  Standard
library only.
"""

import os
import random

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "resources", "banner.txt")

# The resource's shape.
WIDTH = 120
ROWS = 55
LAST_WIDTH = 151
TOTAL = 6861

# How the installer prints it.
BLOCK = 121
SCREEN_COLUMNS = 123
SCREEN_LINES = 19

# The picture.
FRAME_WIDTH = 120  # all that line 0 has
PLATE_WIDTH = 67  # all that line 18 has
SEED = 0x0BA22E7

# 7 x 7 glyphs; each cell becomes two characters side by side, which is
# about square in a terminal's tall character cells.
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
SCALE_X = 2
GAP = 3


def line_length(k):
    """How many columns screen line k has."""
    if k == 0:
        return WIDTH
    if k == SCREEN_LINES - 1:
        return BLOCK - 3 * k
    return WIDTH + 2


# ---------------------------------------------------------------- drawing


def frame():
    """The 19 screen lines holding only the frame, as lists of characters."""
    lines = [[" "] * line_length(k) for k in range(SCREEN_LINES)]
    last = FRAME_WIDTH - 1
    step = PLATE_WIDTH - 1
    lines[0][0:FRAME_WIDTH] = "+" + "=" * (FRAME_WIDTH - 2) + "+"
    for k in range(1, SCREEN_LINES - 2):
        lines[k][0] = lines[k][last] = "|"
    # Line 17: the plate goes on down on the left, the rest of the frame
    # closes here; line 18 closes the plate.
    lines[17][0] = "|"
    lines[17][step:FRAME_WIDTH] = "+" + "=" * (last - step - 1) + "+"
    lines[18][0:PLATE_WIDTH] = "+" + "=" * (PLATE_WIDTH - 2) + "+"
    return lines


def put_centred(line, text, left, right):
    """Writes text centred between columns left and right (inclusive)."""
    x0 = left + (right - left + 1 - len(text)) // 2
    assert x0 >= left and x0 + len(text) - 1 <= right, text
    line[x0:x0 + len(text)] = text


def word_mask(word):
    width = len(word) * 7 * SCALE_X + (len(word) - 1) * GAP
    mask = [[False] * width for _ in range(7)]
    x = 0
    for letter in word:
        for gy, cells in enumerate(GLYPHS[letter]):
            for gx, cell in enumerate(cells):
                if cell == "#":
                    for dx in range(SCALE_X):
                        mask[gy][x + gx * SCALE_X + dx] = True
        x += 7 * SCALE_X + GAP
    return mask


def draw_word(lines, word, top):
    """Big letters with a dotted shadow one line down and two columns right."""
    mask = word_mask(word)
    width = len(mask[0])
    left = 1 + (FRAME_WIDTH - 2 - (width + 2)) // 2
    for y, cells in enumerate(mask):
        for x, on in enumerate(cells):
            if on:
                lines[top + y + 1][left + x + 2] = ":"
    for y, cells in enumerate(mask):
        for x, on in enumerate(cells):
            if on:
                lines[top + y][left + x] = "#"


def scatter_stars(lines, keep_clear):
    """A sparse star field inside the frame, away from the words.  No star
    is a "+": that character is the frame's corner only."""
    rng = random.Random(SEED)
    for k in range(1, 17):
        for x in range(3, FRAME_WIDTH - 3):
            r = rng.random()
            if (k, x) in keep_clear or lines[k][x] != " ":
                continue
            if r < 0.03:
                lines[k][x] = "."
            elif r < 0.04:
                lines[k][x] = "*"


def around(lines, rows, reach):
    """Cells of `rows` and of `reach` lines above and below them, from two
    columns left of what is drawn there to two columns right of it."""
    clear = set()
    for k in rows:
        used = [x for x in range(1, FRAME_WIDTH - 1) if lines[k][x] != " "]
        for x in range(min(used) - 2, max(used) + 3):
            for kk in range(k - reach, k + reach + 1):
                clear.add((kk, x))
    return clear


def compose():
    """The 19 screen lines as strings, trailing blanks included."""
    lines = frame()
    inner = (1, FRAME_WIDTH - 2)
    put_centred(lines[2], "-=[  O R V E L   L O C A L I S A T I O N   G R O U P  ]=-", *inner)
    draw_word(lines, "ORVEL", 4)
    put_centred(lines[13], "S I M P L I F I E D   C H I N E S E   T R A N S L A T I O N", *inner)
    put_centred(lines[15], "for the colony ships of Velmarra", *inner)
    # The letters keep a clear box around them; the text lines keep only
    # their own line clear.
    clear = around(lines, range(4, 12), 1) | around(lines, (2, 13, 15), 0)
    scatter_stars(lines, clear)
    put_centred(lines[17], "~  made among the stars  ~", 1, PLATE_WIDTH - 2)
    return ["".join(line) for line in lines]


# ---------------------------------------------------------------- placing


def place(screen):
    """Puts every screen character where the printing rule takes it from.

    Returns the 55 stored rows; positions that are never printed stay blank.
    """
    rows = [[" "] * WIDTH for _ in range(ROWS)]
    taken = set()

    def put(row, col, ch):
        assert (row, col) not in taken, (row, col)
        taken.add((row, col))
        rows[row][col] = ch

    # Line 0: row 0 after its first character, which the last character of
    # row 2 overwrites on screen.
    for c in range(1, WIDTH):
        put(0, c, screen[0][c])
    put(2, WIDTH - 1, screen[0][0])
    # Row 0's own first character is printed and then overwritten; it gets
    # the same character, so that a dump which ignores CR looks the same.
    rows[0][0] = screen[0][0]
    for k in range(1, SCREEN_LINES):
        head = BLOCK - 3 * k
        for c in range(head):
            put(3 * k, c, screen[k][c])
        # The tail: columns head.. of the screen line are the last 3k + 1
        # characters of row 3k + 2, so screen column c is row column c - 2.
        for c in range(head, len(screen[k])):
            put(3 * k + 2, c - 2, screen[k][c])
    return ["".join(r) for r in rows]


def tag_row():
    tag = " ORVEL LOCALISATION GROUP * SIMPLIFIED CHINESE PACK * VELMARRA "
    pad = LAST_WIDTH - len(tag)
    return "=" * (pad // 2) + tag + "=" * (pad - pad // 2)


# ---------------------------------------------------------------- checking


def printed(data):
    """The bytes the installer prints, followed by its own line break."""
    return bytes(b for i, b in enumerate(data) if (i // BLOCK) % 3 == 0) + b"\n"


def render(stream):
    """What a terminal of SCREEN_COLUMNS columns shows for the stream."""
    screen = [[" "] * SCREEN_COLUMNS]
    col = 0
    for b in stream:
        if b == 0x0D:
            col = 0
        elif b == 0x0A:
            screen.append([" "] * SCREEN_COLUMNS)
            col = 0
        else:
            assert col < SCREEN_COLUMNS, "a line would wrap"
            screen[-1][col] = chr(b)
            col += 1
    return ["".join(line).rstrip() for line in screen]


def check_shape(data):
    assert len(data) == TOTAL, len(data)
    lines = data.split(b"\r\n")
    assert len(lines) == ROWS + 1
    for line in lines[:-1]:
        assert len(line) == WIDTH, len(line)
    assert len(lines[-1]) == LAST_WIDTH
    for line in lines:
        assert all(0x20 <= b <= 0x7E for b in line)


def check_picture(screen):
    """The frame closes and its sides line up."""
    assert [len(s) for s in screen] == [line_length(k) for k in range(SCREEN_LINES)]
    for k in (0, SCREEN_LINES - 1):
        s = screen[k].rstrip()
        assert s[0] == s[-1] == "+" and set(s[1:-1]) == {"="}, k
    for k in range(1, SCREEN_LINES - 1):
        assert screen[k][0] == "|", k
        assert screen[k][FRAME_WIDTH - 1] == ("+" if k == 17 else "|"), k
        assert screen[k][FRAME_WIDTH:].strip() == "", k
    assert screen[17][PLATE_WIDTH - 1] == "+"
    assert set(screen[17][PLATE_WIDTH:FRAME_WIDTH - 1]) == {"="}


def make():
    screen = compose()
    check_picture(screen)
    rows = place(screen)
    data = b"".join(r.encode("ascii") + b"\r\n" for r in rows) + tag_row().encode("ascii")
    check_shape(data)
    shown = render(printed(data))
    assert shown[:SCREEN_LINES] == [s.rstrip() for s in screen], "the rows do not print the picture"
    assert shown[SCREEN_LINES:] == [""]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "wb") as f:
        f.write(data)
    print("banner.txt: %d bytes, %d rows" % (len(data), ROWS + 1))


if __name__ == "__main__":
    make()
