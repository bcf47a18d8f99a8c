"""What a run makes of the leftovers of an install that was killed, before
its menu, from hand-made leftovers: it removes only what it can tell as its
own and says what it keeps, puts the English package back only from a
backup that the archiver finds whole, says only what it tested, and never
stops a later run for the same leftover."""

import io
import shutil
import time
import zipfile

from harness import DONE, MENU_PROMPT, PRESS_KEY_TO_EXIT, TEXT, choose, make_game, start_at_menu
from scenarios_manual import BOOK, ENGLISH_PACKAGE, raw_text, wait_for_raw

FOUND = TEXT.kInterruptedInstallFound
SET_ASIDE = TEXT.kBrokenBackupSetAside
PACKAGE_KEPT = TEXT.kPackageKeptAsItIs


def kept(name):
    return TEXT.kLeftoverNotOurs + name + TEXT.kLeftoverNotOursWhy


def repair_screen(flavour, game):
    """Starts the program, returns what it printed up to its menu, and ends it
    there."""
    s = start_at_menu(flavour, game)
    shown = s.output()
    s.close_input()
    s.finish()
    return shown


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
    assert (game / "temp" / "shots" / "1.png").read_bytes() == b"\x89PNG shot"
    assert (game / "temp" / "my-notes.txt").read_bytes() == b"my notes"
    for name in flavour.archiver_files:
        assert (game / name).read_bytes() == b"24 bytes, not an archivr", name
    assert (game / "book.zip").read_bytes() == b"22 bytes, not our book"
    assert not (game / "orvel.journal").exists()


def repair_without_a_whole_backup(flavour, tmpdir):
    """Killed in the add, by the journal, but the backup is empty or missing
    while the package is the whole English one: the package stays as it is,
    an empty backup goes aside under a name that says so, nothing is said of
    a backup that is not there, and the next runs go straight to the menu."""
    english = ENGLISH_PACKAGE.read_bytes()
    for name, backup, screen, files in (
            ("empty backup", b"", FOUND + SET_ASIDE + PACKAGE_KEPT, ["package.nw", "package.nw.bak.broken"]),
            ("no backup", None, FOUND + PACKAGE_KEPT, ["package.nw"])):
        game = make_game(tmpdir / name.replace(" ", "-"))
        leftovers(game, b"adding\n", backup)
        shown = repair_screen(flavour, game)
        assert screen in shown, f"{flavour.name}, {name}: {shown[-600:]!r}"
        assert "package.nw.bak" not in shown.replace(SET_ASIDE, ""), f"{flavour.name}, {name}: {shown!r}"
        assert (game / "TechnicalManual" / "package.nw").read_bytes() == english, name
        assert manual_files(game) == files, (name, manual_files(game))
        assert not (game / "orvel.journal").exists(), name
        for _ in range(2):
            again = repair_screen(flavour, game)
            assert FOUND not in again and TEXT.kInterruptedInstallUndone not in again, again[-400:]


def new_package_is_the_only_whole_copy(flavour, tmpdir):
    """Killed in the add, by the journal, between the archiver's removal of
    package.nw and its rename of the new package, with no backup: the whole
    new package is the only whole copy, and becomes package.nw, said so; cut
    short, it stays under its own name, and nothing is called whole."""
    english = ENGLISH_PACKAGE.read_bytes()
    for name, new, screen, files in (
            ("whole", english, FOUND + TEXT.kNewPackageTaken, ["package.nw"]),
            ("cut short", english[:4000], FOUND + TEXT.kPackageNotWholeNoWayBack, ["package.nw.tmp"])):
        game = make_game(tmpdir / name.replace(" ", "-"))
        manual = game / "TechnicalManual"
        (manual / "package.nw").unlink()
        (manual / "package.nw.tmp").write_bytes(new)
        leftovers(game, b"adding\n")
        shown = repair_screen(flavour, game)
        assert screen in shown, f"{flavour.name}, {name}: {shown[-600:]!r}"
        assert manual_files(game) == files, (name, manual_files(game))
        assert (manual / files[0]).read_bytes() == new, name
        assert not (game / "orvel.journal").exists(), name
        again = repair_screen(flavour, game)
        assert FOUND not in again, again[-400:]
        assert manual_files(game) == files, (name, manual_files(game))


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
    assert FOUND not in shown and TEXT.kInterruptedInstallUndone not in shown, shown[-400:]
    assert MENU_PROMPT in shown


SCENARIOS = [
    ("players_files_among_the_leftovers", players_files_among_the_leftovers),
    ("repair_without_a_whole_backup", repair_without_a_whole_backup),
    ("deep_entry_in_a_testers_book", deep_entry_in_a_testers_book),
    ("new_package_is_the_only_whole_copy", new_package_is_the_only_whole_copy),
    ("testers_book_copy_among_the_leftovers", testers_book_copy_among_the_leftovers),
]
