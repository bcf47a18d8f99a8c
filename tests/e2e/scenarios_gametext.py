"""Menu choices 1 and 2: the game's text table rewritten in place inside
sharedassets0.assets.  Every run's screen is compared exactly, and the data
file byte for byte: untouched before the text, the text, the zero fill,
untouched behind the area, the same size."""

import os
import shutil
import subprocess
from pathlib import Path

from harness import (CODE, DONE, RESOURCES, TEXT, as_nobody, choose, expect_done, expect_error, make_game,
                     nobody_wine_env, nobody_wine_prefix, wine_command)
from scenarios_driver import wrap_program

ASSETS = "sharedassets0.assets"
CHINESE = (RESOURCES / "chinese.csv").read_bytes()
ENGLISH = (RESOURCES / "english.csv").read_bytes()
NOTICE = TEXT.kLocatingSegment


# --- the text table as the installer converts it -------------------------

def parse_line(line):
    """Fields of one CSV line, quotes undone (the game's convention: a
    doubled quote is one quote, enclosed or not)."""
    fields, field, state, i = [], bytearray(), "plain", 0
    while i < len(line):
        c = line[i:i + 1]
        if state == "plain":
            if c == b",":
                fields.append(bytes(field))
                field = bytearray()
            elif c == b'"' and not field:
                state = "quoted"
            else:
                field += c
                if c == b'"' and line[i + 1:i + 2] == b'"':
                    i += 1
        elif state == "quoted":
            if c == b'"':
                state = "closing"
            else:
                field += c
        else:  # a quote met inside quotes
            if c == b'"':
                field += c
                state = "quoted"
            elif c == b",":
                fields.append(bytes(field))
                field = bytearray()
                state = "plain"
            else:
                field += b'"' + c
                state = "plain"
        i += 1
    fields.append(bytes(field))
    return fields


def write_field(field):
    escaped = field.replace(b'"', b'""')
    return b'"' + escaped + b'"' if b"," in escaped else escaped


def converted(table):
    """The table with the text of spoken lines padded, in the game's form."""
    lines = table.split(b"\n")
    if lines[-1] == b"":
        lines.pop()
    out = []
    for number, line in enumerate(lines):
        fields = parse_line(line)
        if (number > 0 and len(fields) >= 4 and not fields[1].startswith(b"ID_CORE_VO_")
                and fields[3] != b""):
            fields[2] += b" " * (len(fields[2]) // 3 + 1)
        out.append(b",".join(write_field(f) for f in fields) + b"\n")
    return b"".join(out)


# --- data files -----------------------------------------------------------

def segment(data):
    """(start, length) of the text area, from the two keys."""
    first = data.find(b"English")
    second = data.find(b"French", first + 7)
    assert first >= 0 and second >= 0, "the keys are missing"
    return first + 12, second - first - 21


def crafted_assets(length):
    """A data file whose text area is exactly `length` bytes long."""
    return (b"UnityFS\0" + bytes(range(256)) * 4 + b"English" + b"\x01\x00\x00\x00\x05"
            + b"\xaa" * length + b"\x00" * 4 + b"\x07\x00\x00\x00\x00" + b"French"
            + b"\0\0\0\x03tail" + bytes(range(255, -1, -1)))


def assert_written(before, after, text):
    start, length = segment(before)
    assert len(after) == len(before), f"size {len(after)}, was {len(before)}"
    assert after[:start] == before[:start], "bytes before the text area changed"
    assert after[start:start + len(text)] == text, "the text area does not hold the text"
    assert after[start + len(text):start + length] == bytes(length - len(text)), "no zero fill"
    assert after[start + length:] == before[start + length:], "bytes behind the text area changed"


def hex64(value):
    return format(value & (2**64 - 1), "x")


def locator_lines(data):
    start, length = segment(data)
    return NOTICE + f"{TEXT.kSegmentStartFound}{start:x}\n" + f"{TEXT.kSegmentLengthFound}{hex64(length)}\n"


def with_crlf(text):
    return text.replace(b"\n", b"\r\n")


# --- runs -----------------------------------------------------------------

def choose_and_complete(flavour, game, choice):
    """One run of `choice` that completes; returns what it printed."""
    return expect_done(choose(flavour, game, choice))


def choose_and_fail(flavour, game, choice, code, **kwargs):
    """One run of `choice` that ends in error `code`; returns what it
    printed before the message."""
    return expect_error(choose(flavour, game, choice, **kwargs), code)


def install_then_restore(flavour, game, folder, restored):
    data_file = game / folder / ASSETS
    original = data_file.read_bytes()
    assert choose_and_complete(flavour, game, "1") == locator_lines(original)
    assert_written(original, data_file.read_bytes(), converted(CHINESE))
    assert choose_and_complete(flavour, game, "2") == locator_lines(original)
    assert_written(original, data_file.read_bytes(), restored)


# --- scenarios ------------------------------------------------------------

def velmarra_data_install_and_restore(flavour, tmpdir):
    """The installed table keeps the Chinese table's CR LF; the restore
    writes the English table with CR LF."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    install_then_restore(flavour, game, "Velmarra_Data", with_crlf(ENGLISH))


def data_folder_install_and_restore(flavour, tmpdir):
    """With only Data the English table comes back byte for byte as stored."""
    game = make_game(tmpdir, velmarra=False, data=True, manual=False)
    install_then_restore(flavour, game, "Data", ENGLISH)


def both_folders_use_velmarra_data(flavour, tmpdir):
    game = make_game(tmpdir, velmarra=True, data=True, manual=False)
    untouched = (game / "Data" / ASSETS).read_bytes()
    install_then_restore(flavour, game, "Velmarra_Data", with_crlf(ENGLISH))
    assert (game / "Data" / ASSETS).read_bytes() == untouched


def no_data_folder(flavour, tmpdir):
    """Code 2 before the locator prints anything, for both choices."""
    game = make_game(tmpdir, velmarra=False, data=False, manual=False)
    assert choose_and_fail(flavour, game, "1", CODE.GameFileAccessFailed) == ""
    assert choose_and_fail(flavour, game, "2", CODE.GameFileAccessFailed) == ""


def keys_missing_or_in_the_wrong_order(flavour, tmpdir):
    game = make_game(tmpdir, velmarra=True, manual=False)
    data_file = game / "Velmarra_Data" / ASSETS
    cases = [
        (b"no keys here, english and french in lower case", NOTICE),
        (b"xx French, then English and nothing behind it", NOTICE + TEXT.kSegmentStartFound + "1c\n"),
        (b"ENGLISH FRENCH", NOTICE),
    ]
    for content, printed in cases:
        data_file.write_bytes(content)
        assert choose_and_fail(flavour, game, "1", CODE.TextSegmentNotFound) == printed, content
        assert data_file.read_bytes() == content


def text_one_byte_too_long_or_exactly_fitting(flavour, tmpdir):
    """One byte too long: code 9 after the three lines, file unchanged.
    Exactly as long as the area: written without any zero byte."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    data_file = game / "Velmarra_Data" / ASSETS
    text = converted(CHINESE)
    too_small = crafted_assets(len(text) - 1)
    data_file.write_bytes(too_small)
    assert choose_and_fail(flavour, game, "1", CODE.TextSegmentNotFound) == locator_lines(too_small)
    assert data_file.read_bytes() == too_small
    exact = crafted_assets(len(text))
    data_file.write_bytes(exact)
    assert choose_and_complete(flavour, game, "1") == locator_lines(exact)
    assert_written(exact, data_file.read_bytes(), text)


def read_only_data_file(flavour, tmpdir):
    """The user's own data file, marked read-only: code 2 before the locator
    prints anything.  The program runs as an unprivileged user, for whom
    the mark counts (root may write any file); under Wine the mark is the
    DOS read-only attribute, set with attrib.  The same user first installs
    into the unmarked file, so that the mark alone makes the difference."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    data_file = game / "Velmarra_Data" / ASSETS
    original = data_file.read_bytes()
    for path in (game, game / "Velmarra_Data", data_file):
        shutil.chown(path, "nobody", "nogroup")
    env = nobody_wine_prefix() if flavour.is_wine else None
    nobody = "65534"  # nobody:nogroup
    assert expect_done(choose(flavour, game, "1", user=nobody, env=env)) == locator_lines(original)
    installed = data_file.read_bytes()
    assert_written(original, installed, converted(CHINESE))
    if flavour.is_wine:
        nobody_env = nobody_wine_env(Path(env["WINEPREFIX"]), Path(env["HOME"]))
        subprocess.run(wine_command(["cmd", "/c", "attrib", "+r", f"Velmarra_Data\\{ASSETS}"], nobody_env,
                                    as_nobody([])),
                       cwd=game, env=nobody_env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120)
    else:
        data_file.chmod(0o444)
    assert not os.stat(data_file).st_mode & 0o222, "the file is not marked read-only"
    assert choose_and_fail(flavour, game, "2", CODE.GameFileAccessFailed, user=nobody, env=env) == ""
    assert data_file.read_bytes() == installed


def test_mode_without_table(flavour, tmpdir):
    """The message on standard error, exit code 1 at once, no key wait."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    (game / "orveltest").mkdir()
    original = (game / "Velmarra_Data" / ASSETS).read_bytes()
    s = choose(flavour, game, "1")
    exit_code, _, err = s.finish(timeout=60)
    assert exit_code == 1, exit_code
    # Wine's sound system may complain of the missing sound card first.
    err = "".join(line for line in err.splitlines(True) if not line.startswith("ALSA lib "))
    assert err == "Error on orveltest\\English.csv!\n", repr(err)
    assert s.rest() == "", repr(s.rest())
    assert (game / "Velmarra_Data" / ASSETS).read_bytes() == original


TABLE_HEADER = b"NumberId,StringId,Text,CharacterId,FabricEventString,FabricFilePath"


def test_mode_takes_any_line_end(flavour, tmpdir):
    """Test mode takes a tester's table as the text-mode reading takes it:
    CR LF or LF line ends, mixed as well, and a last row without one.  Each
    is written as the conversion makes it of the lines as read: a CR LF
    reads as an LF, a CR before no LF stays in its field, and a field out
    of the quoting convention is written in it."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    (game / "orveltest").mkdir()
    spoken = b"1,ID_CORE_DIALOG_A_1,\xe6\x98\x9f\xe9\x97\xa8,ID_CORE_CHAR_PILOT,vo/sp/intel,a/b"
    quoted = b'2,ID_CORE_NOTIFY_B_2,"""\xe6\x98\x9f\xe9\x97\xa8"", \xe5\xbc\x80",,,'
    unconventional = b'3,ID_CORE_DIALOG_C_3,"\xe6\x98\x9f\xe9\x97\xa8",ID_CORE_CHAR_PILOT,vo/a\rb,a/b\r'
    cases = [
        ("CR LF", b"\r\n".join([TABLE_HEADER, spoken, quoted]) + b"\r\n"),
        ("LF", b"\n".join([TABLE_HEADER, spoken, quoted]) + b"\n"),
        ("no last line end", b"\r\n".join([TABLE_HEADER, spoken, quoted])),
        ("mixed, no last line end", TABLE_HEADER + b"\n" + spoken + b"\r\n" + unconventional + b"\r\n" + quoted),
    ]
    data_file = game / "Velmarra_Data" / ASSETS
    original = data_file.read_bytes()
    for name, table in cases:
        # Three of the tables convert alike: each run starts from the game's
        # own file, so that each must write its table itself.
        data_file.write_bytes(original)
        (game / "orveltest" / "English.csv").write_bytes(table)
        assert expect_done(choose(flavour, game, "1")) == locator_lines(original), name
        expected = converted(table.replace(b"\r\n", b"\n"))
        assert b"   ," in expected, name
        assert_written(original, data_file.read_bytes(), expected)


def refuse_test_table(flavour, game, table, shown):
    """Puts `table` into the test folder and chooses 1: the table's problems
    as the pack checker words them, then the refusal; the data file stays
    byte for byte as it was."""
    data_file = game / "Velmarra_Data" / ASSETS
    before = data_file.read_bytes()
    (game / "orveltest" / "English.csv").write_bytes(table)
    printed = expect_error(choose(flavour, game, "1"), CODE.TestTableRefused)
    assert printed == shown, (table[:80], printed)
    assert data_file.read_bytes() == before, table[:80]


def test_tables_are_checked_before_writing(flavour, tmpdir):
    """A tester's table is checked before the data file is opened, for what
    would install other than its maker meant, whatever its line ends: an
    empty one, one with a byte-order mark, one saved as GBK, one with a
    record of five fields, one holding "French" (which, once written, would
    make every later run find a smaller area), and one holding a Ctrl-Z
    (where the Windows program's reading ends) are each refused with the
    line and the problem.  One holding "English" is written: the search
    takes the first "English" of the file, which stands before the text, so
    the Chinese install and the English restore still find the area
    afterwards."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    (game / "orveltest").mkdir()
    file = "orveltest\\English.csv"
    record = "1,ID_CORE_DIALOG_A_1,星门,ID_CORE_CHAR_PILOT,,"
    cases = [
        (b"", f"{file}: the table is empty\n"),
        (b"\xef\xbb\xbf" + TABLE_HEADER + b"\r\n" + record.encode() + b"\r\n",
         f"{file}:1: begins with a byte-order mark: save it as UTF-8 without one\n"),
        (TABLE_HEADER + b"\n" + record.encode("gbk"),
         f"{file}:2: not UTF-8 at byte 22 of the line: save the table as UTF-8 (without byte-order mark)\n"),
        (TABLE_HEADER + b"\n" + record.encode() + b"\r\n" + b"2,ID_CORE_DIALOG_A_2,,,",
         f"{file}:3: 5 fields, six expected\n"),
        (TABLE_HEADER + b"\n2,ID_CORE_DIALOG_A_2,a\x1ab,,,\n" + record.encode() + b"\n",
         f"{file}:2: a Ctrl-Z (byte 1A) at byte 23 of the line: the Windows installer would take it for the end "
         f"of the table\n"),
        (TABLE_HEADER + b"\r\n1,ID_CORE_MENU_LANG_1,\xe6\xb3\x95\xe8\xaf\xad (French),,,\r\n",
         f'{file}:2: holds the word "French", by which the installer finds the end of the table in the game\'s '
         f"data file\n"),
    ]
    for table, shown in cases:
        refuse_test_table(flavour, game, table, shown)
    table = game / "orveltest" / "English.csv"
    table.write_bytes(TABLE_HEADER + b"\r\n2,ID_CORE_MENU_LANG_2,English,ID_CORE_CHAR_PILOT,,\r\n")
    s = choose(flavour, game, "1")
    s.wait_for(DONE, timeout=60)
    assert s.press_key_and_finish()[0] == 0
    shutil.rmtree(game / "orveltest")
    install_then_restore(flavour, game, "Velmarra_Data", with_crlf(ENGLISH))


def huge_test_tables_in_bounded_memory(flavour, tmpdir):
    """Tables of 100 MB go through the check and the conversion with an
    address space of three times their size: neither holds the table, and
    the check holds one line.  A record of a hundred million empty fields
    (nearly all commas on one line) is counted, not taken apart, and
    refused; a table of a million records installs."""
    game = make_game(tmpdir, velmarra=True, manual=False)
    (game / "orveltest").mkdir()
    table = game / "orveltest" / "English.csv"
    data_file = game / "Velmarra_Data" / ASSETS
    commas = 100_000_000
    table.write_bytes(TABLE_HEADER + b"\r\n" + b"," * commas + b"\r\n")
    data_file.write_bytes(crafted_assets(commas + 1000))
    before = data_file.read_bytes()
    limit = 3 * commas
    wrap_program(flavour, game, f"prlimit --as={limit} ./orvel-installer.real")
    s = choose(flavour, game, "1")
    shown = (f"orveltest\\English.csv:2: {commas + 1} fields, six expected (a field that holds a comma needs "
             f"quotes around it)\n")
    assert expect_error(s, CODE.TestTableRefused) == shown
    assert data_file.read_bytes() == before
    record = b"1,ID_CORE_DIALOG_A_1," + b"x" * 60 + b",ID_CORE_CHAR_PILOT,vo/a,a/b\r\n"
    count = commas // len(record)
    table.write_bytes(TABLE_HEADER + b"\r\n" + record * count)
    header = converted(TABLE_HEADER + b"\n")
    text = header + (converted(TABLE_HEADER + b"\n" + record.replace(b"\r\n", b"\n"))[len(header):]) * count
    data_file.write_bytes(crafted_assets(len(text) + 1000))
    before = data_file.read_bytes()
    wrap_program(flavour, game, f"prlimit --as={3 * len(text)} ./orvel-installer.real")
    s = choose(flavour, game, "1")
    assert s.wait_for(DONE, timeout=180) == locator_lines(before)
    exit_code, _, err = s.press_key_and_finish()
    assert exit_code == 0, (exit_code, err)
    assert_written(before, data_file.read_bytes(), text)


SCENARIOS = [
    ("velmarra_data_install_and_restore", velmarra_data_install_and_restore),
    ("data_folder_install_and_restore", data_folder_install_and_restore),
    ("both_folders_use_velmarra_data", both_folders_use_velmarra_data),
    ("no_data_folder", no_data_folder),
    ("keys_missing_or_in_the_wrong_order", keys_missing_or_in_the_wrong_order),
    ("text_one_byte_too_long_or_exactly_fitting", text_one_byte_too_long_or_exactly_fitting),
    ("read_only_data_file", read_only_data_file),
    ("test_mode_without_table", test_mode_without_table),
    ("test_mode_takes_any_line_end", test_mode_takes_any_line_end),
    ("test_tables_are_checked_before_writing", test_tables_are_checked_before_writing),
    ("huge_test_tables_in_bounded_memory", huge_test_tables_in_bounded_memory, ["native"]),
]
