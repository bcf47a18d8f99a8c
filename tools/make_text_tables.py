#!/usr/bin/python3
"""Generate the two game text tables that the installer embeds.

    resources/english.csv  - the game's own English table (LF line ends)
    resources/chinese.csv  - the Simplified Chinese table (CR LF line ends)

Both tables are synthetic: every sentence is built from the templates and
word lists of tools/data/tables/ with a seeded random generator, so the output is the same
byte for byte on every run.  The Chinese table holds exactly the rows of the
English table that are not voice-over rows (StringId prefix ID_CORE_VO_),
translated; the voice-over rows stay English in the game.

Sizes, record counts and a few deliberate oddities of the quoting are tuned
so that the installer meets the same data as with the real pack:

  * the sizes of both files are hit exactly by appending short sentences;
  * 1,470 Chinese rows carry a CharacterId (the rows the installer pads) and
    their padding adds up to PADDING_TARGET bytes;
  * a few Chinese Text fields carry an ASCII comma (so they are enclosed in
    quotes), some of those also carry doubled quotes;
  * exactly five Chinese records carry doubled quotes in a field that is not
    enclosed, some starting with a doubled quote followed by text.

Neither table may contain the byte strings the installer uses as landmarks
in the game's data file, so they are checked for here.

Standard library only.  Run with /usr/bin/python3 from the repository root
or from anywhere (paths are relative to this file).
"""

import csv
import io
import json
import os
import random
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT_EN = os.path.join(ROOT, "resources", "english.csv")
OUT_ZH = os.path.join(ROOT, "resources", "chinese.csv")

HEADER = ["NumberId", "StringId", "Text", "CharacterId",
          "FabricEventString", "FabricFilePath"]

EN_RECORDS = 12366          # header included
EN_VO_RECORDS = 7338
EN_SIZE = 1367624
ZH_RECORDS = 5028           # header included
ZH_SIZE = 565825
ZH_SPEAKER_ROWS = 1470
PADDING_TARGET = 35000
ODD_QUOTE_RECORDS = 5

# The installer finds the text table inside the game's data file by these two
# names; a table that contained either would confuse that search.
FORBIDDEN = [b"English", b"French"]

VO_PREFIX = "ID_CORE_VO_"
EVENTS = ["vo/sp/callouts", "vo/sp/intel", "vo/sp/cinematics"]

SEED = 0x0E5E1

PLAIN_COUNTS = [("ui", 700), ("tooltip", 500), ("objective", 450),
                ("notify", 500), ("codex", 450), ("itemname", 300),
                ("itemdesc", 300), ("hint", 357)]

# What run() makes: the sample pack's figures.  Another pack (a test's second
# pack, see make_alternative_pack.py) gives its own seed and counts and None
# for the sizes and the padding total, which are then left as they fall.
SAMPLE_PACK = dict(seed=SEED, vo_records=EN_VO_RECORDS,
                   speaker_rows=ZH_SPEAKER_ROWS, plain_counts=PLAIN_COUNTS,
                   en_size=EN_SIZE, zh_size=ZH_SIZE, padding=PADDING_TARGET,
                   en_records=EN_RECORDS, zh_records=ZH_RECORDS)

# --------------------------------------------------------------------------
# Vocabulary and sentence templates: tools/data/tables/ (see its README.md).
# Every list is read in file order, which the seeded choices depend on.
# --------------------------------------------------------------------------

DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "tables")


def read_csv(name):
    """The rows of a CSV file below DATA, without its header, as tuples."""
    with open(os.path.join(DATA, name), encoding="utf-8", newline="") as f:
        rows = list(csv.reader(f))
    return [tuple(row) for row in rows[1:]]


def read_lines(name):
    with open(os.path.join(DATA, name), encoding="utf-8") as f:
        return [line.rstrip("\n") for line in f if line.strip()]


ROLES = read_csv("words/roles.csv")  # (id, English, Chinese)
PLACES = read_csv("words/places.csv")
SHIPS = read_csv("words/ships.csv")  # each begins with "the ", which {ship_bare} drops
THINGS = read_csv("words/things.csv")
ENEMIES = read_csv("words/enemies.csv")
RESOURCES = read_csv("words/resources.csv")
STATES = read_csv("words/states.csv")
DIRECTIONS = read_csv("words/directions.csv")
NICKS = read_csv("words/nicknames.csv")
TECHS = read_csv("words/techs.csv")
ITEM_ADJ = read_csv("words/item_adjectives.csv")
ITEM_BASE = read_csv("words/item_bases.csv")
UI_LABELS = read_csv("words/ui_labels.csv")

# Spoken lines that are not voice-over (dialogue and radio traffic) carry a
# CharacterId, and the installer pads their Chinese text.
DIALOG = read_csv("sentences/dialog.csv")
COMMS = read_csv("sentences/comms.csv")
OBJECTIVES = read_csv("sentences/objectives.csv")
NOTIFICATIONS = read_csv("sentences/notifications.csv")
TOOLTIPS = read_csv("sentences/tooltips.csv")
CODEX = read_csv("sentences/codex.csv")
ITEM_DESC = read_csv("sentences/item_descriptions.csv")
HINTS = read_csv("sentences/hints.csv")
# Fields that carry both quotes and a comma: always enclosed.
QUOTED = read_csv("sentences/quoted.csv")
# The five records whose Text carries doubled quotes without a comma, so the
# field is written without enclosing quotes.
ODD_QUOTES = read_csv("sentences/odd_quotes.csv")

# English-only voice-over lines.
VO_CALLOUTS = read_lines("voice_over/callouts.txt")
VO_INTEL = read_lines("voice_over/intel.txt")
VO_CINEMATIC = read_lines("voice_over/cinematic.txt")

with open(os.path.join(DATA, "string_ids.json"), encoding="utf-8") as _f:
    _IDS = json.load(_f)
UI_SCREENS = _IDS["ui_screens"]
VO_SCENES = _IDS["voice_over_scenes"]
DIALOG_SCENES = _IDS["dialog_scenes"]
COMMS_CHANNELS = _IDS["comms_channels"]

# Short sentences used to fine-tune the sizes.  None may hold a comma or a
# quote, so that appending one never changes how a field is quoted.
EN_FILL = [s for s in read_lines("size_fill/english.txt") if "," not in s and '"' not in s]
# Chinese pieces made only of three-byte characters, with their English.
ZH_PIECES = read_csv("size_fill/chinese_pieces.csv")
# Tails for plain Chinese rows, used to reach the exact size, by the kind of
# row they may end.
ZH_TAILS = {}
for _kind, _en, _zh in read_csv("size_fill/chinese_tails.csv"):
    ZH_TAILS.setdefault(_kind, []).append((_en, _zh))

# --------------------------------------------------------------------------


def cap(s):
    return s[0].upper() + s[1:] if s else s


class Filler:
    """Fills template slots with matching English and Chinese words."""

    def __init__(self, rng):
        self.rng = rng

    def fill(self, en, zh):
        r = self.rng
        place = r.choice(PLACES)
        ship = r.choice(SHIPS)
        thing = r.choice(THINGS)
        enemy = r.choice(ENEMIES)
        res, res2 = r.sample(RESOURCES, 2)
        state = r.choice(STATES)
        d = r.choice(DIRECTIONS)
        nick = r.choice(NICKS)
        tech = r.choice(TECHS)
        role = r.choice(ROLES)
        n = str(r.choice([r.randint(2, 9), r.randint(10, 99), r.randint(100, 900)]))
        pct = str(r.randint(2, 19) * 5)
        en_vals = {
            "place": place[0], "Place": cap(place[0]),
            "ship": ship[0], "Ship": cap(ship[0]), "ship_bare": ship[0][4:],
            "thing": thing[0], "enemy": enemy[0], "Enemy": cap(enemy[0]),
            "res": res[0], "Res": cap(res[0]), "res2": res2[0],
            "state": state[0], "dir": d[0], "dir2": r.choice(
                ["north", "south", "east", "west"]),
            "nick": nick[0], "tech": tech[0], "role": role[1],
            "n": n, "pct": pct,
        }
        zh_vals = {
            "place": place[1], "ship": ship[1], "thing": thing[1],
            "enemy": enemy[1], "res": res[1], "res2": res2[1],
            "state": state[1], "dir": d[1], "nick": nick[1],
            "tech": tech[1], "role": role[2], "n": n, "pct": pct,
        }
        e = en.format(**en_vals)
        z = zh.format(**zh_vals) if zh is not None else None
        return e, z


def words_id(label):
    out = []
    for ch in label.upper():
        out.append(ch if ch.isalnum() else " ")
    return "_".join("".join(out).split())


def enc(field):
    """Write one field in the game's convention."""
    e = field.replace('"', '""')
    if "," in e:
        return '"' + e + '"'
    return e


def encode_row(fields, eol):
    return ",".join(enc(f) for f in fields) + eol


def decode_line(line):
    """Exact inverse of encode_row for one line without its line end.

    A field that starts with a quote is taken as enclosed only when the
    enclosed reading ends at a comma or the line end and yields a value with
    a comma in it; otherwise it is an unenclosed field with doubled quotes.
    """
    fields = []
    i = 0
    n = len(line)
    while True:
        value = None
        if i < n and line[i] == '"':
            j = i + 1
            buf = []
            ok = False
            while j < n:
                c = line[j]
                if c == '"':
                    if j + 1 < n and line[j + 1] == '"':
                        buf.append('"')
                        j += 2
                        continue
                    ok = (j + 1 == n or line[j + 1] == ",")
                    j += 1
                    break
                buf.append(c)
                j += 1
            if ok and "," in "".join(buf):
                value = "".join(buf)
                i = j
        if value is None:
            j = line.find(",", i)
            if j < 0:
                j = n
            raw = line[i:j]
            assert raw.count('"') % 2 == 0, line
            value = raw.replace('""', '"')
            i = j
        fields.append(value)
        if i >= n:
            break
        assert line[i] == ",", line
        i += 1
        if i == n:
            fields.append("")
            break
    return fields


def padding_of(text):
    return len(text.encode("utf-8")) // 3 + 1


def run(pack=SAMPLE_PACK, out_en=OUT_EN, out_zh=OUT_ZH):
    rng = random.Random(pack["seed"])
    filler = Filler(rng)

    # ---- the rows, without NumberId yet --------------------------------
    # Each row: dict(kind, sid, en, zh, char, event, path)
    vo_rows = []
    for i in range(pack["vo_records"]):
        scene = rng.choice(VO_SCENES)
        role = rng.choice(ROLES)
        roll = rng.random()
        if roll < 0.88:
            event = EVENTS[0]
            en = filler.fill(rng.choice(VO_CALLOUTS), None)[0]
        elif roll < 0.95:
            event = EVENTS[1]
            en = filler.fill(rng.choice(VO_INTEL), None)[0]
        else:
            event = EVENTS[2]
            k = rng.choice([1, 1, 1, 2])
            en = " ".join(filler.fill(t, None)[0]
                          for t in rng.sample(VO_CINEMATIC, k))
        line_no = rng.randint(1, 9999)
        who = role[0].lower()
        r = rng.random()
        if r < 0.3:
            path = "vo/%s/%s_%04d" % (scene.lower(), who, line_no)
        elif r < 0.55:
            path = "%s_%s_%04d" % (scene.lower(), who, line_no)
        else:
            path = ""          # played by event name alone
        char = "ID_CORE_CHAR_" + role[0]
        r = rng.random()
        if r < 0.02:
            char = ""          # crowd noise and the like
        elif r < 0.035:
            event, path = "", ""
        sid = "ID_CORE_VO_%s" % scene
        if path:
            sid += "_%04d" % line_no
        vo_rows.append(dict(kind="vo", sid=sid,
                            en=en, zh=None, char=char, event=event, path=path))

    speaker_rows = []
    for i in range(pack["speaker_rows"]):
        role = rng.choice(ROLES)
        if i % 4 == 3:
            ch = rng.choice(COMMS_CHANNELS)
            en, zh = filler.fill(*rng.choice(COMMS))
            sid = "ID_CORE_COMMS_%s_%03d" % (ch, rng.randint(1, 999))
        else:
            sc = rng.choice(DIALOG_SCENES)
            en, zh = filler.fill(*rng.choice(DIALOG))
            sid = "ID_CORE_DIALOG_%s_%04d" % (sc, rng.randint(1, 9999))
        if rng.random() < 0.05:
            e2, z2 = filler.fill(*rng.choice(DIALOG))
            en, zh = en + " " + e2, zh + z2
        event, path = "", ""
        if rng.random() < 0.12:
            event = rng.choice(EVENTS[:2])
            path = "dialog/%s/%s_%04d" % (sid.split("_")[3].lower(),
                                         role[0].lower(), rng.randint(1, 9999))
        speaker_rows.append(dict(kind="speaker", sid=sid, en=en, zh=zh,
                                 char="ID_CORE_CHAR_" + role[0],
                                 event=event, path=path))

    plain_counts = pack["plain_counts"]
    zh_records = 1 + pack["speaker_rows"] + sum(c for _, c in plain_counts)
    en_records = zh_records + pack["vo_records"]
    assert pack.get("zh_records", zh_records) == zh_records, zh_records
    assert pack.get("en_records", en_records) == en_records, en_records
    plain_rows = []
    for kind, count in plain_counts:
        for i in range(count):
            if kind == "ui":
                label = rng.choice(UI_LABELS)
                en, zh = label
                sid = "ID_CORE_UI_%s_%s" % (rng.choice(UI_SCREENS), words_id(en))
            elif kind == "tooltip":
                en, zh = filler.fill(*rng.choice(TOOLTIPS))
                sid = "ID_CORE_TOOLTIP_%s_%03d" % (rng.choice(UI_SCREENS),
                                                  rng.randint(1, 999))
            elif kind == "objective":
                en, zh = filler.fill(*rng.choice(OBJECTIVES))
                sid = "ID_CORE_MISSION_%s_OBJECTIVE_%02d" % (
                    rng.choice(VO_SCENES), rng.randint(1, 40))
            elif kind == "notify":
                en, zh = filler.fill(*rng.choice(NOTIFICATIONS))
                sid = "ID_CORE_NOTIFY_%s_%03d" % (rng.choice(UI_SCREENS),
                                                 rng.randint(1, 999))
            elif kind == "codex":
                k = rng.choice([1, 2, 2, 3])
                parts = [filler.fill(*t) for t in rng.sample(CODEX, k)]
                en = " ".join(p[0] for p in parts)
                zh = "".join(p[1] for p in parts)
                sid = "ID_CORE_CODEX_%s_ENTRY_%03d" % (
                    rng.choice(["HISTORY", "FACTIONS", "TECH", "WORLDS", "SHIPS"]),
                    rng.randint(1, 300))
            elif kind == "itemname":
                a, b = rng.choice(ITEM_ADJ), rng.choice(ITEM_BASE)
                en, zh = a[0] + " " + b[0], a[1] + b[1]
                sid = "ID_CORE_ITEM_%s_NAME" % words_id(en)
            elif kind == "itemdesc":
                en, zh = filler.fill(*rng.choice(ITEM_DESC))
                if rng.random() < 0.5:
                    e2, z2 = filler.fill(*rng.choice(ITEM_DESC))
                    en, zh = en + " " + e2, zh + z2
                sid = "ID_CORE_ITEM_%s_DESC" % words_id(
                    rng.choice(ITEM_ADJ)[0] + " " + rng.choice(ITEM_BASE)[0])
            else:
                en, zh = filler.fill(*rng.choice(HINTS))
                sid = "ID_CORE_HINT_LOADING_%03d" % rng.randint(1, 400)
            plain_rows.append(dict(kind=kind, sid=sid, en=en, zh=zh, char="",
                                   event="", path=""))

    # Quotes inside enclosed fields: a handful of speaker and plain rows.
    prose = [r for r in plain_rows if r["kind"] in ("codex", "hint", "notify")]
    for row in rng.sample(speaker_rows, 6) + rng.sample(prose, 6):
        row["en"], row["zh"] = filler.fill(*rng.choice(QUOTED))
    # Quotes in unenclosed fields: exactly five plain rows (no CharacterId,
    # so the padding total does not hinge on how they are parsed).
    odd = rng.sample([r for r in plain_rows
                      if r["kind"] == "notify" and '"' not in r["zh"]],
                     ODD_QUOTE_RECORDS)
    for row, (en, zh) in zip(odd, ODD_QUOTES):
        row["en"], row["zh"] = en, zh
        row["odd"] = True
    # Translators now and then typed an ASCII comma: those fields end up
    # enclosed in quotes.
    for row in speaker_rows + plain_rows:
        if row.get("odd") or '"' in row["zh"]:
            continue
        if "，" in row["zh"] and rng.random() < 0.12:
            row["zh"] = row["zh"].replace("，", ",")

    # ---- tune the padding total to the target --------------------------
    def pad_total():
        return sum(padding_of(r["zh"]) for r in speaker_rows)

    def fit(deficit, sizes, small, big, pick):
        """Greedy exact fit: sizes[s] lists pieces of size s; every size in
        [small, big] must be present."""
        for s in range(small, big + 1):
            assert sizes.get(s), ("gap in filler sizes", s)
        while deficit > 0:
            if deficit <= big:
                assert deficit >= small, deficit
                choice = rng.choice(sizes[deficit])
                pick(choice)
                return
            limit = min(big, deficit - small)
            cands = [p for s, ps in sorted(sizes.items()) if s <= limit
                     for p in ps]
            choice = rng.choice(cands)
            pick(choice)
            deficit -= choice[0]

    zh_by_chars = {}
    for en, zh in ZH_PIECES:
        zh_by_chars.setdefault(len(zh), []).append((len(zh), en, zh))
    # Combine pairs of pieces so every length in a range exists.
    for (e1, z1) in ZH_PIECES:
        for (e2, z2) in ZH_PIECES:
            if z1 != z2:
                zh_by_chars.setdefault(len(z1) + len(z2), []).append(
                    (len(z1) + len(z2), e1 + " " + e2, z1 + z2))

    if pack["padding"] is not None:
        pad_before = pad_total()
        assert pad_before < pack["padding"], pad_before

        def add_to_speaker(piece):
            _, e, z = piece
            row = rng.choice(speaker_rows)
            row["en"] += " " + e
            row["zh"] += z
        fit(pack["padding"] - pad_before, zh_by_chars, 3, 12, add_to_speaker)
        assert pad_total() == pack["padding"]

    # ---- ordering and NumberIds ------------------------------------------
    # The game groups lines in blocks; mimic that with shuffled blocks.
    blocks = []
    for rows, size in ((vo_rows, 40), (speaker_rows, 15), (plain_rows, 25)):
        for i in range(0, len(rows), size):
            blocks.append(rows[i:i + size])
    rng.shuffle(blocks)
    ordered = [r for b in blocks for r in b]
    number = 0
    for row in ordered:
        number += rng.choice([1] * 12 + [2, 4])
        row["num"] = number

    def fields_en(r):
        return [str(r["num"]), "%s_%d" % (r["sid"], r["num"]), r["en"],
                r["char"], r["event"], r["path"]]

    def fields_zh(r):
        return [str(r["num"]), "%s_%d" % (r["sid"], r["num"]), r["zh"],
                r["char"], r["event"], r["path"]]

    zh_rows = [r for r in ordered if r["kind"] != "vo"]
    plain_zh = [r for r in zh_rows if r["kind"] != "speaker"
                and not r.get("odd")]

    def size_zh():
        return len(encode_row(HEADER, "\r\n").encode()) + sum(
            len(encode_row(fields_zh(r), "\r\n").encode()) for r in zh_rows)

    def size_en():
        return len(encode_row(HEADER, "\n").encode()) + sum(
            len(encode_row(fields_en(r), "\n").encode()) for r in ordered)

    if pack["zh_size"] is not None:
        # ---- tune the Chinese size ---------------------------------------------
        zh_base = size_zh()
        assert zh_base < pack["zh_size"], zh_base
        # Tails are whole three-byte characters; the last step adds an archive
        # reference whose topic length and digit count settle the remainder.
        tails = []
        for kind, pairs in sorted(ZH_TAILS.items()):
            for en, zh in pairs:
                size = len(zh.encode())
                assert size == 3 * len(zh), zh
                tails.append((size, kind, en, zh))
        min_tail = min(t[0] for t in tails)
        refs = {}
        for topic_en, topic_zh in PLACES + [(t[0], t[1]) for t in THINGS]:
            for digits in (1, 2, 3, 4):
                num = str(rng.randint(10 ** (digits - 1) if digits > 1 else 1,
                                      10 ** digits - 1))
                zh = "另见档案：%s第%s号。" % (topic_zh, num)
                en = "See archive: %s %s." % (cap(topic_en), num)
                refs.setdefault(len(zh.encode()), []).append((len(zh.encode()), en, zh))
        lo = min(refs)
        hi = lo
        while refs.get(hi + 1):
            hi += 1
        assert hi - lo + 1 >= min_tail, (lo, hi)
        by_kind = {}
        for r in plain_zh:
            by_kind.setdefault(r["kind"], []).append(r)
        deficit = pack["zh_size"] - zh_base
        while deficit > hi:
            limit = deficit - lo
            _, kind, e, z = rng.choice([t for t in tails if t[0] <= limit])
            row = rng.choice(by_kind[kind])
            row["en"] += " " + e
            row["zh"] += z
            deficit -= len(z.encode())
        assert lo <= deficit <= hi, (lo, deficit, hi)
        _, e, z = rng.choice(refs[deficit])
        row = rng.choice([r for r in plain_zh if r["kind"] == "codex"])
        row["en"] += " " + e
        row["zh"] += z
        assert size_zh() == pack["zh_size"], size_zh()
        assert pad_total() == pack["padding"]

    if pack["en_size"] is not None:
        # ---- tune the English size through the voice-over rows ------------------
        en_base = size_en()
        assert en_base < pack["en_size"], (en_base, pack["en_size"])
        en_sizes = {}
        for a in EN_FILL:
            en_sizes.setdefault(len(a) + 1, []).append((len(a) + 1, a))
            for b in EN_FILL:
                s = a + " " + b
                en_sizes.setdefault(len(s) + 1, []).append((len(s) + 1, s))
        small = min(en_sizes)
        big = small
        while en_sizes.get(big + 1):
            big += 1
        assert big >= 2 * small, (small, big)
        vo_callouts = [r for r in vo_rows if r["event"] == EVENTS[0]]

        def add_to_vo(piece):
            row = rng.choice(vo_callouts)
            row["en"] += " " + piece[1]
        fit(pack["en_size"] - en_base, en_sizes, small, big, add_to_vo)

    # ---- write and check -----------------------------------------------------
    en_text = encode_row(HEADER, "\n") + "".join(
        encode_row(fields_en(r), "\n") for r in ordered)
    zh_text = encode_row(HEADER, "\r\n") + "".join(
        encode_row(fields_zh(r), "\r\n") for r in zh_rows)
    en_bytes = en_text.encode("utf-8")
    zh_bytes_out = zh_text.encode("utf-8")

    check(en_bytes, [HEADER] + [fields_en(r) for r in ordered], b"\n",
          en_records, pack["en_size"], pack["vo_records"], None,
          ODD_QUOTE_RECORDS)
    check(zh_bytes_out, [HEADER] + [fields_zh(r) for r in zh_rows], b"\r\n",
          zh_records, pack["zh_size"], 0, pack["speaker_rows"],
          ODD_QUOTE_RECORDS)

    os.makedirs(os.path.dirname(out_en), exist_ok=True)
    with open(out_en, "wb") as f:
        f.write(en_bytes)
    with open(out_zh, "wb") as f:
        f.write(zh_bytes_out)

    speakers = [r for r in zh_rows if r["char"]]
    pad = sum(padding_of(r["zh"]) for r in speakers)
    avg = sum(len(r["zh"].encode()) + padding_of(r["zh"])
              for r in speakers) / len(speakers)
    enclosed = sum(1 for r in zh_rows if "," in r["zh"])
    enclosed_q = sum(1 for r in zh_rows if "," in r["zh"] and '"' in r["zh"])
    enclosed_sp = sum(1 for r in speakers if "," in r["zh"])
    print("english.csv: %d bytes, %d records, %d voice-over"
          % (len(en_bytes), en_records, pack["vo_records"]))
    print("chinese.csv: %d bytes, %d records, %d with CharacterId"
          % (len(zh_bytes_out), zh_records, len(speakers)))
    print("chinese.csv: %d enclosed Text fields (%d with quotes, %d on rows "
          "with CharacterId), %d records with quotes in unenclosed fields"
          % (enclosed, enclosed_q, enclosed_sp, ODD_QUOTE_RECORDS))
    print("chinese.csv: padding adds %d bytes (average padded Text %.1f bytes);"
          " converted size %d" % (pad, avg, len(zh_bytes_out) + pad))
    print("english.csv with CR LF: %d bytes" % (len(en_bytes) + en_records))


def check(data, rows, eol, records, size, vo_count, speakers, odd_count):
    assert size is None or len(data) == size, (len(data), size)
    for bad in FORBIDDEN:
        assert bad not in data, bad
    assert not data.startswith(b"\xef\xbb\xbf")
    assert data.endswith(eol)
    if eol == b"\n":
        assert b"\r" not in data
        lines = data[:-1].split(b"\n")
    else:
        assert data.count(b"\r") == data.count(b"\n") == records
        assert data.replace(b"\r\n", b"") .count(b"\n") == 0
        lines = data[:-2].split(b"\r\n")
    assert len(lines) == records, len(lines)
    text = data.decode("utf-8")
    assert lines[0].decode() == ",".join(HEADER)

    # Exact decoding in the game's convention gives back every value.
    for line, want in zip(lines, rows):
        got = decode_line(line.decode("utf-8"))
        assert len(got) == 6, got
        assert got == want, (got, want)
        assert encode_row(got, "") == line.decode("utf-8")
        # The last field never needs enclosing quotes.
        assert "," not in got[5] and '"' not in got[5]

    # Python's csv module agrees on the field count everywhere, and on the
    # values everywhere except in the unenclosed fields with doubled quotes.
    parsed = list(csv.reader(io.StringIO(text, newline="")))
    assert len(parsed) == records
    differ = 0
    for got, want in zip(parsed, rows):
        assert len(got) == 6, got
        if got != want:
            differ += 1
    assert differ == odd_count, differ

    sids = [r[1] for r in rows[1:]]
    assert sum(1 for s in sids if s.startswith(VO_PREFIX)) == vo_count
    for r in rows[1:]:
        assert r[0].isdigit()
        assert r[1].endswith("_" + r[0]) and r[1] == r[1].upper()
        assert r[3] == "" or r[3].startswith("ID_CORE_CHAR")
        assert r[4] in EVENTS or r[4] == ""
    if speakers is not None:
        assert sum(1 for r in rows[1:] if r[3]) == speakers
    unenclosed_quotes = sum(
        1 for r in rows[1:]
        if any('"' in f and "," not in f for f in r))
    assert unenclosed_quotes == odd_count, unenclosed_quotes
    if speakers is not None:
        # Some of them begin with the doubled quote.
        starts = sum(1 for r in rows[1:] if r[2].startswith('"'))
        assert starts >= 2, starts


if __name__ == "__main__":
    run()
