"""What a run makes of the leftovers of an install that was killed, before
its menu, from hand-made leftovers: it removes only what it can tell as its
own (of temp only what was unpacked) and says what it keeps, acts on no
journal but one of its own (an earlier build's is set aside unread, and
changes nothing), reads no more of a journal than one of its own can hold,
needs no archiver, keeps its lines and the menu on one screen, and never
stops a run before its menu, nor a later run for the same leftover.  (The
placing that a killed install began is finished in scenarios_placing.)"""

import hashlib
import io
import shutil
import time
import unicodedata
import zipfile

from harness import (CODE, DONE, ERROR_MESSAGES, MENU_PROMPT, PRESS_KEY_TO_EXIT, TEXT, choose, expect_done,
                     make_game, start_at_menu)
from manual_faults import assert_error, install
from scenarios_manual import BOOK, ENGLISH_PACKAGE, SCRATCH_MARKER, raw_text, restore, wait_for_raw
from scenarios_placing import translation

CONSOLE_COLUMNS, CONSOLE_ROWS = 123, 40
# Every line by which a repair speaks of the manual or of its journal.
REPAIR_LINES = (TEXT.kInterruptedInstallFinished, TEXT.kPlacingNotFinished, TEXT.kRepairNotFinished,
                TEXT.kJournalNotOursSetAside, TEXT.kJournalNotOursLeft, TEXT.kJournalUnreadable)


def set_aside(name):
    return TEXT.kJournalNotOursSetAside + name + TEXT.kSetAsideEnd


def kept(name):
    return TEXT.kLeftoverNotOurs + name + TEXT.kLeftoverNotOursWhy


def repair_screen(flavour, game, **session):
    """Starts the program, returns what it printed up to its menu, and ends it
    there."""
    s = start_at_menu(flavour, game, **session)
    shown = s.output()
    s.close_input()
    s.finish()
    return shown


def rows_on_screen(text):
    """The rows that `text` takes on the installer's console: Chinese
    characters two columns wide, tabs to the next multiple of 8, a full row
    going on on the next."""
    rows, column = 1, 0
    for c in text:
        if c == "\n":
            rows, column = rows + 1, 0
        elif c == "\t":
            column = min(CONSOLE_COLUMNS - 1, (column // 8 + 1) * 8)
        else:
            width = 2 if unicodedata.east_asian_width(c) in "WF" else 1
            if column + width > CONSOLE_COLUMNS:
                rows, column = rows + 1, 0
            column += width
    return rows


def assert_on_one_screen(flavour, shown, first_line):
    """From the repair's first line to the menu's prompt, the console's rows
    hold everything: nothing the repair said has scrolled away."""
    start = shown.find(first_line)
    assert start >= 0 and shown.endswith(MENU_PROMPT), f"{flavour.name}: {shown[-600:]!r}"
    rows = rows_on_screen(shown[start:])
    assert rows <= CONSOLE_ROWS, f"{flavour.name}: {rows} rows from the repair's first line to the prompt"


def md5(data):
    return hashlib.md5(data).hexdigest().upper()


def recording(backup):
    """The journal of an earlier build's install killed in its add, which
    changed package.nw in place, recording `backup` (bytes) as that build
    recorded the backup it made."""
    return f"adding\nbackup {len(backup)} {md5(backup)}\n".encode()


def foreign_zip(size=1132):
    """A whole ZIP archive of exactly `size` bytes that is not the manual."""
    def made(filler):
        out = io.BytesIO()
        with zipfile.ZipFile(out, "w", zipfile.ZIP_STORED) as z:
            z.writestr(zipfile.ZipInfo("readme.txt", (2020, 1, 1, 0, 0, 0)), b"r" * filler)
        return out.getvalue()
    data = made(size - len(made(0)))
    assert len(data) == size, len(data)
    return data


def leftovers(game, step, backup=None):
    """A journal that says `step`, and the backup `backup` (bytes) or none."""
    (game / "orvel.journal").write_bytes(step)
    if backup is not None:
        (game / "TechnicalManual" / "package.nw.bak").write_bytes(backup)


def manual_files(game):
    return sorted(p.name for p in (game / "TechnicalManual").iterdir())


def wait_for_raw_either(s, first, second, timeout):
    """The raw output once it holds `first` or `second`."""
    deadline = time.monotonic() + timeout
    while True:
        raw = wait_for_raw(s, b"", timeout)
        if first in raw or second in raw:
            return raw
        assert s.proc.poll() is None and time.monotonic() < deadline, f"{s.flavour.name}: {raw[-600:]!r}"
        time.sleep(0.1)


def players_files_among_the_leftovers(flavour, tmpdir):
    """The player's own temp and small files under the archiver's (and its
    library's) and book.zip's names stay, each said; the journal ends all the same."""
    game = make_game(tmpdir)
    (game / "temp" / "shots").mkdir(parents=True)
    (game / "temp" / "my-notes.txt").write_bytes(b"my notes")
    (game / "temp" / "shots" / "1.png").write_bytes(b"\x89PNG shot")
    for name in flavour.archiver_files:
        (game / name).write_bytes(b"24 bytes, not an archivr")
    (game / "book.zip").write_bytes(b"22 bytes, not our book")
    leftovers(game, b"scratch\n")
    shown = repair_screen(flavour, game)
    for name in (*flavour.archiver_files, "book.zip", "temp"):
        assert kept(name) in shown, f"{flavour.name}: {name} not said as kept: {shown[-600:]!r}"
    assert_on_one_screen(flavour, shown, kept(flavour.archiver))
    assert (game / "temp" / "shots" / "1.png").read_bytes() == b"\x89PNG shot"
    assert (game / "temp" / "my-notes.txt").read_bytes() == b"my notes"
    for name in flavour.archiver_files:
        assert (game / name).read_bytes() == b"24 bytes, not an archivr", name
    assert (game / "book.zip").read_bytes() == b"22 bytes, not our book"
    assert not (game / "orvel.journal").exists()


# An earlier build's journals: the state's name, the journal, package.nw and
# package.nw.bak ("english", "cut" short, "empty", "foreign", or None: none).
EARLIER_BUILDS_LEFTOVERS = [
    ("empty backup", "adding", "english", "empty"),
    ("no backup", "adding", "english", None),
    ("foreign backup", "recorded", "english", "foreign"),
    ("recorded backup", "recorded", "cut", "english"),
]


def journal_of_an_earlier_build(leftover):
    """An earlier build changed package.nw in place, and its journal said
    "adding", perhaps with its backup's record.  No such journal is acted
    on: it is set aside unread, said once, and nothing in TechnicalManual
    changes, whatever backup is there; the next run goes straight to the
    menu, and where the backup is the English package, choice 4 brings it
    back."""
    name, journal_kind, package_kind, backup_kind = leftover

    def scenario(flavour, tmpdir):
        english = ENGLISH_PACKAGE.read_bytes()
        files = {"english": english, "cut": english[:len(english) // 2], "empty": b"", "foreign": foreign_zip()}
        journal = b"adding\n" if journal_kind == "adding" else recording(english)
        game = make_game(tmpdir)
        manual = game / "TechnicalManual"
        (manual / "package.nw").write_bytes(files[package_kind])
        leftovers(game, journal, files.get(backup_kind))
        before = {p.name: p.read_bytes() for p in manual.iterdir()}
        shown = repair_screen(flavour, game)
        assert shown.count(set_aside("orvel.journal.broken")) == 1, f"{flavour.name}, {name}: {shown[-600:]!r}"
        # The repair says nothing of the manual; the status below the
        # credits may.
        title = TEXT.kTitlePrefix + TEXT.kVersion
        repair_said = shown[:shown.index(title)] if title in shown else shown
        assert "package.nw" not in repair_said, f"{flavour.name}, {name}: {repair_said[-600:]!r}"
        assert {p.name: p.read_bytes() for p in manual.iterdir()} == before, name
        assert (game / "orvel.journal.broken").read_bytes() == journal, name
        assert not (game / "orvel.journal").exists(), name
        again = repair_screen(flavour, game)
        assert not any(line in again for line in REPAIR_LINES), f"{name}: {again[-400:]!r}"
        if backup_kind == "english":
            restore(flavour, game)
            assert (manual / "package.nw").read_bytes() == english, name
    return scenario


def testers_book_copy_among_the_leftovers(flavour, tmpdir):
    """A killed install in test mode left its copy of the tester's book.zip
    (cut short): the next run, in test mode too, knows it as its own and
    removes it, and leaves the tester's own orveltest\\book.zip."""
    game = make_game(tmpdir)
    (game / "orveltest").mkdir()
    tested = b"PK\x03\x04 the tester's own book" * 400  # not the pack's book
    (game / "orveltest" / "book.zip").write_bytes(tested)
    (game / "book.zip").write_bytes(tested[:5000])
    leftovers(game, b"scratch\n")
    shown = repair_screen(flavour, game)
    assert kept("book.zip") not in shown, f"{flavour.name}: {shown[-600:]!r}"
    assert not (game / "book.zip").exists(), f"{flavour.name}: the copy of the tester's book stayed"
    assert (game / "orveltest" / "book.zip").read_bytes() == tested
    assert not (game / "orvel.journal").exists()


def book_with_a_deep_entry():
    """The pack's book.zip and one entry whose path, below the game folder's
    temp, passes Windows' plain path limit by far."""
    deep = "book/" + "/".join(["chapter-" + "x" * 40] * 6) + "/notes.html"
    out = io.BytesIO()
    with zipfile.ZipFile(BOOK) as source, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as target:
        for info in source.infolist():
            target.writestr(info, source.read(info))
        target.writestr(deep, "<p>deep</p>")
    return out.getvalue(), deep


def deep_entry_in_a_testers_book(flavour, tmpdir):
    """A tester's book.zip with an entry deeper than 300 characters: the
    install completes and leaves no scratch file and no journal, so the
    next run has nothing to repair."""
    game = make_game(tmpdir)
    (game / "orveltest").mkdir()
    book, deep = book_with_a_deep_entry()
    (game / "orveltest" / "book.zip").write_bytes(book)
    s = choose(flavour, game, "3")
    # The archiver's narrow report of the add lands amid the Windows
    # program's UTF-16 text: the end is looked for in the raw bytes.
    raw = wait_for_raw_either(s, raw_text(flavour, DONE), raw_text(flavour, PRESS_KEY_TO_EXIT), timeout=600)
    code, _, _ = s.press_key_and_finish()
    assert code == 0 and raw_text(flavour, DONE) in raw, f"{flavour.name}: exit {code}: {raw[-600:]!r}"
    with zipfile.ZipFile(game / "TechnicalManual" / "package.nw") as package:
        assert package.read(deep) == b"<p>deep</p>"
    left = sorted(p.name for p in game.iterdir() if p.name != flavour.exe_name)
    assert left == ["TechnicalManual", "Velmarra_Data", "orvel.log", "orveltest"], left
    shutil.rmtree(game / "orveltest")
    shown = repair_screen(flavour, game)
    assert not any(line in shown for line in REPAIR_LINES), shown[-400:]
    assert MENU_PROMPT in shown


def unpack_book(temp):
    """temp as an install's unpacking left it: the pack's book, and the
    marker listing it as the installer writes it."""
    with zipfile.ZipFile(BOOK) as book:
        book.extractall(temp)
        names = [info.filename for info in book.infolist()]
    (temp / SCRATCH_MARKER).write_bytes(("orvel-scratch 2\n" + "".join(n + "\n" for n in names)).encode())


def players_files_in_a_marked_temp(flavour, tmpdir):
    """A marked temp that the player put files in, beside what an install
    unpacked: the repair removes what was unpacked and nothing else, keeps
    temp, says so in one line, and the next install refuses temp (code 12)
    with the player's files untouched.  A marker of an earlier version,
    which lists nothing, stands for the pack's own book."""
    for name, marker in (("listed", None), ("earlier version", b"")):
        game = make_game(tmpdir / name.replace(" ", "-"))
        temp = game / "temp"
        unpack_book(temp)
        if marker is not None:
            (temp / SCRATCH_MARKER).write_bytes(marker)
        (temp / "my-notes.txt").write_bytes(b"my notes")
        (temp / "book" / "shots").mkdir()
        (temp / "book" / "shots" / "1.png").write_bytes(b"\x89PNG shot")
        leftovers(game, b"scratch\n")
        shown = repair_screen(flavour, game)
        assert TEXT.kScratchFolderKept in shown, f"{flavour.name}, {name}: {shown[-600:]!r}"
        left = sorted(str(p.relative_to(temp)) for p in temp.rglob("*"))
        assert left == ["book", "book/shots", "book/shots/1.png", "my-notes.txt"], (name, left)
        assert (temp / "my-notes.txt").read_bytes() == b"my notes"
        assert not (game / "orvel.journal").exists()
        out, code = install(flavour, game)
        assert_error(flavour, out, code, CODE.TempFolderNotOurs)
        assert (temp / "book" / "shots" / "1.png").read_bytes() == b"\x89PNG shot"


def journal_of_a_gibibyte(flavour, tmpdir):
    """A 1 GiB orvel.journal (sparse) is no journal of ours: said once, set
    aside unread, and the menu reached; the native program runs within a
    300 MB address space, so a whole read would fail, and the PE32 has no
    room for one either.  Nothing else changes."""
    game = make_game(tmpdir)
    journal = game / "orvel.journal"
    with open(journal, "wb") as f:
        f.write(b"adding\n")
        f.truncate(1 << 30)
    (game / "TechnicalManual" / "package.nw.bak").write_bytes(b"not whole")
    wrapper = None if flavour.is_wine else ["prlimit", f"--as={300 << 20}"]
    shown = repair_screen(flavour, game, wrapper=wrapper)
    said = TEXT.kJournalNotOursSetAside + "orvel.journal.broken" + TEXT.kSetAsideEnd
    assert said in shown, f"{flavour.name}: {shown[-600:]!r}"
    assert not journal.exists() and (game / "orvel.journal.broken").stat().st_size == 1 << 30
    assert (game / "TechnicalManual" / "package.nw.bak").read_bytes() == b"not whole"
    again = repair_screen(flavour, game, wrapper=wrapper)
    assert TEXT.kJournalNotOursSetAside not in again, again[-400:]


def journal_that_cannot_be_removed(flavour, tmpdir):
    """The journal cannot be removed: natively, the player's account may not
    write the game folder (root's); under Wine, the journal has the
    read-only attribute.  Each run names it for the player once and
    reaches the menu, and choice 1 goes through."""
    game = make_game(tmpdir)
    leftovers(game, b"scratch\n")
    session = {}
    if flavour.is_wine:
        (game / "orvel.journal").chmod(0o444)
    else:
        for path in (game / "Velmarra_Data", game / "Velmarra_Data" / "sharedassets0.assets"):
            shutil.chown(path, "nobody", "nogroup")
        session = {"user": "65534"}
    said = TEXT.kLeftoverNotRemoved + "orvel.journal" + TEXT.kLeftoverRemoveByHand
    for _ in range(2):
        s = choose(flavour, game, "1", **session)
        assert s.output().count(said) == 1, f"{flavour.name}: {s.output()[-600:]!r}"
        expect_done(s)
    assert (game / "orvel.journal").read_bytes() == b"scratch\n"


def players_archiver_in_the_way(flavour, tmpdir):
    """A file of the player's under the archiver's name (and on Windows the
    library's, 7z.dll) beside a placing that a killed install began: the
    repair needs no archiver, finishes the placing, says that it keeps the
    player's file, and the menu is reached; choice 3 then refuses with code
    14 naming the file, which stays as it was."""
    result = translation(tmpdir / "result.nw")
    for name in flavour.archiver_files:
        game = make_game(tmpdir / name.replace(".", "-"))
        manual = game / "TechnicalManual"
        theirs = b"MZ the player's own " + name.encode()
        (game / name).write_bytes(theirs)
        (manual / "package.nw.new").write_bytes(result)
        leftovers(game, b"placing\n", ENGLISH_PACKAGE.read_bytes())
        shown = repair_screen(flavour, game)
        assert shown.count(TEXT.kInterruptedInstallFinished) == 1, f"{flavour.name}, {name}: {shown[-600:]!r}"
        assert kept(name) in shown, f"{flavour.name}, {name}: {shown[-600:]!r}"
        assert (manual / "package.nw").read_bytes() == result, name
        assert manual_files(game) == ["package.nw", "package.nw.bak"], manual_files(game)
        assert not (game / "orvel.journal").exists()
        s = choose(flavour, game, "3", "Y")
        before = s.wait_for(ERROR_MESSAGES[CODE.ArchiverNotOurs] + PRESS_KEY_TO_EXIT, timeout=300)
        assert before.endswith(TEXT.kInTheGameFolder + name), f"{flavour.name}: {before[-300:]!r}"
        code, _, _ = s.press_key_and_finish()
        assert code == 1
        assert (game / name).read_bytes() == theirs


def journals_set_aside_side_by_side(flavour, tmpdir):
    """Two runs, each finding a journal that is not one of ours: the second
    is set aside beside the first, never over it."""
    game = make_game(tmpdir)
    for n, journal in enumerate((b"adding\n", b"an earlier build's journal\n")):
        leftovers(game, journal)
        shown = repair_screen(flavour, game)
        name = "orvel.journal.broken" + (".2" if n else "")
        assert set_aside(name) in shown, f"{flavour.name}: {shown[-600:]!r}"
    assert (game / "orvel.journal.broken").read_bytes() == b"adding\n"
    assert (game / "orvel.journal.broken.2").read_bytes() == b"an earlier build's journal\n"


SCENARIOS = [
    ("players_files_among_the_leftovers", players_files_among_the_leftovers),
    *((f"journal_of_an_earlier_build/{leftover[0].replace(' ', '_')}", journal_of_an_earlier_build(leftover))
      for leftover in EARLIER_BUILDS_LEFTOVERS),
    ("deep_entry_in_a_testers_book", deep_entry_in_a_testers_book),
    ("testers_book_copy_among_the_leftovers", testers_book_copy_among_the_leftovers),
    ("players_files_in_a_marked_temp", players_files_in_a_marked_temp),
    ("journal_of_a_gibibyte", journal_of_a_gibibyte),
    ("journal_that_cannot_be_removed", journal_that_cannot_be_removed),
    ("players_archiver_in_the_way", players_archiver_in_the_way),
    ("journals_set_aside_side_by_side", journals_set_aside_side_by_side),
]
