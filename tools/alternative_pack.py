#!/usr/bin/python3
"""Make a second, different valid pack, and broken copies of it, for the
tests that judge the installer by what a pack must be rather than by the
sample's figures (tests/suites/50-alternative-pack.sh).

    tools/alternative_pack.py OUT

writes

    OUT/resources/      a resource folder to build with -DORVEL_RESOURCE_DIR:
                        text tables from make_text_tables.py with another
                        seed and other counts (their sizes left as they fall),
                        the other files copied from resources/
    OUT/sample-game/    a game folder for those tables: a data file from
                        make_sample_game.py around this English table, and
                        the sample manual package (book.zip is the same)
    OUT/broken/NAME/    a copy of OUT/resources whose chinese.csv holds one
                        mistake a translator makes in an editor, and beside
                        the folder NAME.expected: the end of the line that the
                        pack checker must print for it
                        ("chinese.csv:LINE: problem")

Not named make_*.py: make_all_data.py runs those, and this one writes no
data of the repository.  Deterministic.  Standard library only.
"""

import os
import shutil
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
sys.path.insert(0, TOOLS)

import make_sample_game  # noqa: E402
import make_text_tables  # noqa: E402

# Other counts than the sample's (7,338 voice-over rows, 1,470 spoken rows,
# 3,557 others): a smaller table with a larger share of spoken lines.
ALTERNATIVE = dict(
    seed=0xA17E,
    vo_records=2113,
    speaker_rows=911,
    plain_counts=[("ui", 260), ("tooltip", 180), ("objective", 140),
                  ("notify", 150), ("codex", 210), ("itemname", 90),
                  ("itemdesc", 75), ("hint", 64)],
    en_size=None, zh_size=None, padding=None)

COPIED = ["banner.txt", "book.zip", "song.mid", "icon.ico", "app.manifest"]


def broken_tables(chinese):
    """(name, bytes, expected output start) for each mistake."""
    lines = chinese.split(b"\r\n")
    assert lines[-1] == b""

    def with_line(number, line):
        changed = list(lines)
        changed[number - 1] = line
        return b"\r\n".join(changed)

    # A spoken record with neither comma nor quote in it, some way down.
    number = next(i + 1 for i, l in enumerate(lines)
                  if i > 100 and l.count(b",") == 5 and b'"' not in l
                  and b"ID_CORE_CHAR" in l)
    record = lines[number - 1]
    fields = record.split(b",")
    text = fields[2].decode()
    halves = [text[:len(text) // 2].encode(), text[len(text) // 2:].encode()]
    first_chinese = next(i + 1 for i, l in enumerate(lines) if max(l) >= 0x80)
    return [
        ("byte-order-mark", b"\xef\xbb\xbf" + chinese, "chinese.csv:1: begins with a byte-order mark"),
        ("gbk", chinese.decode("utf-8").encode("gbk"),
         "chinese.csv:%d: not UTF-8" % first_chinese),
        ("lf", chinese.replace(b"\r\n", b"\n"), "chinese.csv:1: LF line end, CR LF expected"),
        ("missing-field", with_line(number, record[:record.rindex(b",")]),
         "chinese.csv:%d: 5 fields, six expected" % number),
        ("bare-comma", with_line(number, b",".join(fields[:2] + halves + fields[3:])),
         "chinese.csv:%d: 7 fields, six expected" % number),
    ]


def main():
    if len(sys.argv) != 2:
        print("usage: %s OUT" % sys.argv[0], file=sys.stderr)
        return 2
    out = os.path.abspath(sys.argv[1])
    resources = os.path.join(out, "resources")
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(resources)
    english = os.path.join(resources, "english.csv")
    chinese_path = os.path.join(resources, "chinese.csv")
    make_text_tables.run(ALTERNATIVE, english, chinese_path)
    for name in COPIED:
        shutil.copyfile(os.path.join(ROOT, "resources", name), os.path.join(resources, name))
    with open(chinese_path, "rb") as f:
        chinese = f.read()

    game = os.path.join(out, "sample-game")
    make_sample_game.make(english, chinese_path,
                          os.path.join(game, "Velmarra_Data", "sharedassets0.assets"))
    shutil.copytree(os.path.join(ROOT, "sample-game", "TechnicalManual"),
                    os.path.join(game, "TechnicalManual"))

    for name, table, expected in broken_tables(chinese):
        folder = os.path.join(out, "broken", name)
        shutil.copytree(resources, folder)
        with open(os.path.join(folder, "chinese.csv"), "wb") as f:
            f.write(table)
        with open(os.path.join(out, "broken", name + ".expected"), "w") as f:
            f.write(expected + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
