"""Real symbolic links planted where the installer expects its own files:
the Windows program under Wine sees a link to a file as the file itself,
and deleting it there deletes the file it leads to.  Neither program may
change anything outside the game folder through one: each link is refused
like a player's file, and the install stops before anything is written.
So are links among the entries of a tester's book.zip, which Linux's
archiver would unpack as links: nothing of that book is unpacked.  A link
inside a marked temp, on the way to a name that the marker lists, is not
followed either by the clean-up of what an earlier run unpacked."""

import os
import shutil
import zipfile

from harness import CODE, ERROR_MESSAGES, TEXT, choose, make_game, snapshot
from manual_faults import assert_error, check_invariant, digest, install, run_to_end
from scenarios_manual import BOOK, ENGLISH_PACKAGE, SCRATCH_MARKER, archiver_files_bytes
from scenarios_repair import repair_screen


class BookEntries:
    """A tester's orveltest/book.zip: the pack's book with `entries` added,
    each (name, link target or file bytes); in a target, {outside} stands
    for the outside folder's full path."""

    def __init__(self, label, *entries):
        self.label = label
        self.entries = entries

    def __repr__(self):
        return f"book.zip ({self.label} link)"

    def plant(self, game, outside):
        (game / "orveltest").mkdir()
        book = game / "orveltest" / "book.zip"
        shutil.copyfile(BOOK, book)
        with zipfile.ZipFile(book, "a") as archive:
            for name, content in self.entries:
                info = zipfile.ZipInfo(name)
                info.create_system = 3  # Unix: the mode below counts
                if isinstance(content, str):
                    info.external_attr = 0o120777 << 16
                    content = content.format(outside=outside).encode()
                else:
                    info.external_attr = 0o100644 << 16
                archive.writestr(info, content)


def install_in_test_mode(flavour, game):
    return run_to_end(choose(flavour, game, "3"))


def links_out_of_the_game_folder(flavour, tmpdir):
    cases = [
        # name in the game folder (or a tester's book), what the outside file holds, expected code
        ("orvel.log", b"a player's notes", CODE.OwnNameTaken),
        ("book.zip", BOOK.read_bytes(), CODE.BookArchiveNotOurs),  # even our own bytes, through a link
        # the archiver and, on Windows, its library: even our own bytes
        *((name, data, CODE.ArchiverNotOurs) for name, data in archiver_files_bytes(flavour).items()),
        ("TechnicalManual/package.nw.new", b"a player's file", CODE.OwnNameTaken),
        ("TechnicalManual/package.nw.bak.part", b"a player's file", CODE.OwnNameTaken),
        ("orvel.journal", b"adding\n", CODE.OwnNameTaken),
        ("temp", None, CODE.TempFolderNotOurs),  # a link to a player's folder that holds the marker
        # Links in the book: out of it, absolute or by "..", one that a later
        # entry is written through, and one that stays inside the book.
        (BookEntries("absolute", ("book/extra.html", "{outside}/file")), b"a player's file", CODE.ExtractFailed),
        (BookEntries("up", ("book/notes.html", "../../../outside/file")), b"a player's file", CODE.ExtractFailed),
        (BookEntries("through", ("book/d", "{outside}"), ("book/d/file", b"written through the link")),
         b"a player's file", CODE.ExtractFailed),
        (BookEntries("inside", ("book/alias.html", "toc.html")), b"a player's file", CODE.ExtractFailed),
    ]
    for name, outside_bytes, code in cases:
        in_book = isinstance(name, BookEntries)
        case = tmpdir / (f"book_{name.label}" if in_book else name.replace("/", "_"))
        outside = case / "outside"
        outside.mkdir(parents=True)
        if outside_bytes is None:
            target = outside / "saves"
            target.mkdir()
            (target / SCRATCH_MARKER).write_bytes(b"")
            (target / "slot1.sav").write_bytes(b"a player's save")
        else:
            target = outside / "file"
            target.write_bytes(outside_bytes)
        game = make_game(case)
        if in_book:
            name.plant(game, outside)
        else:
            (game / name).symlink_to(target)
        before = snapshot(outside)
        out, code_seen = install_in_test_mode(flavour, game) if in_book else install(flavour, game)
        assert_error(flavour, out, code_seen, code)
        assert snapshot(outside) == before, f"{name}: the file outside the game folder changed"
        assert not (game / "TechnicalManual" / "package.nw.bak").exists()
        if in_book:
            log = (game / "orvel.log").read_text(errors="replace")
            for entry, content in name.entries:
                assert isinstance(content, bytes) or f"symbolic link {entry}" in log, (name.label, log)
            shutil.rmtree(game / "orveltest")
        else:
            assert os.path.islink(game / name), f"{name}: the link is gone"
            os.unlink(game / name)
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


def a_link_in_the_middle_of_an_unpacked_name(flavour, tmpdir):
    """A marked temp whose listed names lead through a link to a folder
    outside the game folder: the clean-up of an earlier run's unpacking,
    at a start after a journal that says scratch and at choice 3, removes
    nothing through it.  It keeps temp, says so once, and choice 3 stops
    as for any temp holding files not the installer's (code 12).  Both
    forms of the marker: a list, and an earlier version's empty one, for
    which the pack's own book stands."""
    forms = [
        # label, the marker's bytes, the link in temp, the file in the folder it leads to
        ("listed", b"orvel-scratch 2\nsaves/save1.dat\n", "saves", "save1.dat"),
        ("earlier version", b"", "book", "css/book.css"),
    ]
    for label, marker, link, outside_file in forms:
        for start in ("journal", "choice 3"):
            case = tmpdir / f"{label}-{start}".replace(" ", "-")
            outside = case / "outside"
            (outside / outside_file).parent.mkdir(parents=True)
            (outside / outside_file).write_bytes(b"a player's file")
            game = make_game(case)
            temp = game / "temp"
            temp.mkdir()
            (temp / SCRATCH_MARKER).write_bytes(marker)
            (temp / link).symlink_to(outside)
            before = snapshot(outside)
            if start == "journal":
                (game / "orvel.journal").write_bytes(b"scratch\n")
                out = repair_screen(flavour, game)
                said = out.count(TEXT.kScratchFolderKept)
            else:
                out, code = install(flavour, game)
                assert_error(flavour, out, code, CODE.TempFolderNotOurs)
                said = out.count(ERROR_MESSAGES[CODE.TempFolderNotOurs])
            what = f"{flavour.name}, {label}, {start}"
            assert snapshot(outside) == before, f"{what}: the folder outside the game folder changed"
            assert said == 1, f"{what}: said {said} times that temp was kept: {out[-600:]!r}"
            assert os.path.islink(temp / link), f"{what}: the link is gone"


SCENARIOS = [
    ("links_out_of_the_game_folder", links_out_of_the_game_folder),
    ("a_link_in_the_middle_of_an_unpacked_name", a_link_in_the_middle_of_an_unpacked_name),
]
