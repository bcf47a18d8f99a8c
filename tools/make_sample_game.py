#!/usr/bin/python3
"""Generate sample-game/Velmarra_Data/sharedassets0.assets.

A stand-in for the game's Unity data file, for tests and demonstrations:
a made-up binary header and filler objects, then a text object named
"English" that holds the English text table (resources/english.csv with
CR LF line ends, as the Windows build ships it), zero padding, and a second
object named "French" behind it, then more filler.

The installer finds the table only by those two names: with E and F the
offsets of "English" and "French", the text starts at E + 12 and may run
for F - E - 21 bytes.  This file is laid out so that both the English
table and the converted Chinese table fit in that room:

    E - 4   u32 name length (7)
    E       "English"
    E + 7   one alignment byte
    E + 8   u32 length of the text (not read by the installer)
    E + 12  start: the CR LF table, then zero bytes up to start + length
    start + length        five bytes of the next object's fields
    start + length + 5    u32 name length (6)
    F = start + length + 9  "French", then that object's data

Neither name occurs anywhere else in the file; the generator checks that.
Deterministic (seeded filler).  Run make_text_tables.py first.
Standard library only.
"""

import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_text_tables  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ENGLISH_CSV = os.path.join(ROOT, "resources", "english.csv")
OUT = os.path.join(ROOT, "sample-game", "Velmarra_Data", "sharedassets0.assets")

SEED = 0x5A3E7D0
# Room left behind the English text, so a restore after an install also
# leaves a few zero bytes at the end of the area.
SLACK = 64
CHINESE_CSV = os.path.join(ROOT, "resources", "chinese.csv")

KEY_EN = b"English"
KEY_FR = b"French"


def clean(rng, n):
    """n seeded random bytes that contain neither key."""
    data = bytearray(rng.randbytes(n))
    for key in (KEY_EN, KEY_FR):
        i = data.find(key)
        while i >= 0:
            data[i] ^= 0x20          # 'E' -> 'e', 'F' -> 'f'
            i = data.find(key, i)
    return bytes(data)


def fake_objects(rng, total):
    """Filler that looks like serialized objects: size-prefixed blocks of
    floats, small integers, zero runs and noise."""
    out = bytearray()
    while len(out) < total:
        kind = rng.randrange(4)
        n = rng.randrange(64, 4096)
        if kind == 0:
            body = b"".join(struct.pack("<f", rng.uniform(-500.0, 500.0))
                            for _ in range(n // 4))
        elif kind == 1:
            body = b"".join(struct.pack("<I", rng.randrange(0, 4096))
                            for _ in range(n // 4))
        elif kind == 2:
            body = bytes(n // 4 * 4)
        else:
            body = clean(rng, n // 4 * 4)
        out += struct.pack("<I", len(body)) + body
    return bytes(out[:total])


def header(rng):
    """A made-up header in the spirit of a Unity serialized file."""
    version = b"2018.4.0f1\x00"
    h = bytearray()
    h += struct.pack(">IIII", 0x1F40, 0, 17, 0x1000)   # metadata, size, format, data
    h += b"\x00\x00\x00\x00"                          # little-endian data
    h += version
    h += struct.pack("<IB", 5, 0)                     # target platform, no type tree
    h += struct.pack("<I", 48)                        # type count
    for i in range(48):
        h += struct.pack("<iBh", rng.choice([1, 4, 21, 28, 48, 49, 83, 114, 115, 128]),
                         0, -1)
        h += clean(rng, 16)
    return bytes(h)


def converted_size(chinese):
    """The size of the Chinese table as the installer writes it: each spoken
    line's Text gains a third of its length plus one in spaces (for the
    sample table 565,825 bytes plus 35,000)."""
    size = len(chinese)
    for line in chinese.split(b"\n")[1:]:
        fields = make_text_tables.decode_line(line.rstrip(b"\r").decode("utf-8"))
        if len(fields) >= 4 and not fields[1].startswith(make_text_tables.VO_PREFIX) and fields[3]:
            size += make_text_tables.padding_of(fields[2])
    return size


def make(english_csv=ENGLISH_CSV, chinese_csv=CHINESE_CSV, out_path=OUT):
    """The room fits the larger of the two tables as the installer writes
    them, so that a pack's own tables fit too (regenerate after changing
    them; tools/alternative_pack.py passes its own)."""
    with open(english_csv, "rb") as f:
        english = f.read()
    with open(chinese_csv, "rb") as f:
        converted_chinese = converted_size(f.read())
    assert b"\r" not in english
    table = english.replace(b"\n", b"\r\n")
    length = max(len(table), converted_chinese) + SLACK

    rng = random.Random(SEED)
    data = bytearray(header(rng))
    data += fake_objects(rng, 180000 - len(data))
    # The English text object.
    data += struct.pack("<I", len(KEY_EN))
    e = len(data)
    data += KEY_EN + b"\x00" + struct.pack("<I", len(table))
    start = len(data)
    assert start == e + 12
    data += table + bytes(length - len(table))
    # The French text object that follows it.
    data += struct.pack("<BI", 0, 0x31) + struct.pack("<I", len(KEY_FR))
    f = len(data)
    assert f == start + length + 9
    data += KEY_FR + b"\x00\x00"
    french_body = clean(rng, 4096)
    data += struct.pack("<I", len(french_body)) + french_body
    data += fake_objects(rng, 120000)
    # The header's file-size field.
    struct.pack_into(">I", data, 4, len(data))
    data = bytes(data)

    check(data, e, start, length, f, table)
    os.makedirs(os.path.dirname(out_path), exist_ok=True)
    with open(out_path, "wb") as out:
        out.write(data)
    print("sharedassets0.assets: %d bytes" % len(data))
    print("E=%d (0x%x) start=%d (0x%x) length=%d (0x%x) F=%d (0x%x)"
          % (e, e, start, start, length, length, f, f))
    print("room: English CR LF table %d, converted Chinese table %d"
          % (len(table), converted_chinese))


def check(data, e, start, length, f, table):
    assert data.count(KEY_EN) == 1 and data.count(KEY_FR) == 1
    assert data.find(KEY_EN) == e < data.find(KEY_FR) == f
    # What the installer derives from the two positions.
    assert start == e + 12 and length == f - e - 21 == f - start - 9
    assert data[start:start + len(table)] == table
    assert data[start + len(table):start + length] == bytes(length - len(table))


if __name__ == "__main__":
    make()
