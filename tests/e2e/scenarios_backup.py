"""The English backup after the game has changed the manual, or another
version of the pack has, a data file that is a link out of the game folder,
and a game folder whose path is too long for the Windows program."""

import shutil
import zipfile

from harness import CODE, DONE, TEXT, choose, expect_done, expect_error, make_game, snapshot
from scenarios_manual import (ADDING, BACKING_UP, BACKUP_SKIPPED, BOOK, CLEANING, ENGLISH_PACKAGE, EXTRACTING,
                              FIRST_INSTALL, LATER_INSTALL, STARTING, assert_english, assert_installed, entries,
                              install, md5, raw_text, restore, scratch_left, shown_in_game, wait_for_raw)

RENEWED_INSTALL = STARTING + EXTRACTING + BACKING_UP + TEXT.kBackupRenewed + ADDING + CLEANING


def newer_english_package(folder, with_book_file=False):
    """The sample's English package as a game update might ship it: a page
    changed and one added, none of the book's files among them.  With
    `with_book_file`, one translated file of the book is in it too: another
    pack's, or a partial install."""
    folder.mkdir(parents=True, exist_ok=True)
    path = folder / ("package-partial.nw" if with_book_file else "package-v2.nw")
    english = entries(ENGLISH_PACKAGE)
    translated = entries(BOOK)
    changed = next(name for name in english if name.endswith(".html") and name not in translated)
    if with_book_file:
        name = next(n for n in translated if not n.endswith("/") and translated[n] != english.get(n))
        english[name] = translated[name]
    english[changed] += b"<!-- second edition -->"
    english["changes.html"] = b"<p>What the second edition changed.</p>"
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in english.items():
            package.writestr(name, data)
    return path


def assert_holds_book_over(package, english, book=BOOK):
    """`package` is `english` with `book` added, every other entry as it was."""
    installed, translated, base = entries(package), entries(book), entries(english)
    assert set(installed) == set(base) | set(translated)
    for name, data in installed.items():
        assert data == translated.get(name, base.get(name)), name


def backup_follows_a_game_update(flavour, tmpdir):
    """Installed, then the game replaces package.nw with a newer English
    package: the next install says that it replaces the backup with it, a
    reinstall over our own result keeps that backup, and the restore brings
    back the newer package, not the first one."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    newer = newer_english_package(tmpdir / "packages")
    install(flavour, game, FIRST_INSTALL)
    assert (manual / "package.nw.bak").read_bytes() == ENGLISH_PACKAGE.read_bytes()
    shutil.copyfile(newer, manual / "package.nw")
    install(flavour, game, RENEWED_INSTALL)
    assert (manual / "package.nw.bak").read_bytes() == newer.read_bytes()
    assert_holds_book_over(manual / "package.nw", newer)
    install(flavour, game, LATER_INSTALL)
    assert (manual / "package.nw.bak").read_bytes() == newer.read_bytes()
    assert scratch_left(flavour, game) == []
    restore(flavour, game)
    assert (manual / "package.nw").read_bytes() == newer.read_bytes()
    assert not (manual / "package.nw.bak").exists()


def backup_kept_for_a_package_with_some_of_the_book(flavour, tmpdir):
    """A package.nw that holds one translated file (another pack's, or an
    install cut short) may hold a translation: it never becomes the English
    backup, and the restore brings back the first one."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    partial = newer_english_package(tmpdir / "packages", with_book_file=True)
    install(flavour, game, FIRST_INSTALL)
    shutil.copyfile(partial, manual / "package.nw")
    install(flavour, game, LATER_INSTALL)
    assert (manual / "package.nw.bak").read_bytes() == ENGLISH_PACKAGE.read_bytes()
    restore(flavour, game)
    assert (manual / "package.nw").read_bytes() == ENGLISH_PACKAGE.read_bytes()


def later_version_of_the_pack(folder):
    """A tester's book.zip as a later version of the pack ships it: the same
    files under the same names, each with other bytes."""
    path = folder / "book.zip"
    with zipfile.ZipFile(BOOK) as book, zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as later:
        for info in book.infolist():
            data = book.read(info)
            later.writestr(info, data if info.is_dir() else data + b"\n<!-- the pack's next version -->\n")
    return path


def later_version_of_the_pack_keeps_the_english_backup(flavour, tmpdir):
    """Installed, then a later version of the pack (a tester's book.zip
    with every file changed) installs over it: package.nw differs from the
    backup only at the book's names, so the backup stays, said so; choice 4
    then brings back the English package, never the first translation."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    install(flavour, game, FIRST_INSTALL)
    first = (manual / "package.nw").read_bytes()
    (game / "orveltest").mkdir()
    later = later_version_of_the_pack(game / "orveltest")
    # Test mode asks nothing, and shows the archiver's narrow output amid
    # the Windows program's UTF-16: the end is looked for in the raw bytes.
    s = choose(flavour, game, "3")
    raw = wait_for_raw(s, raw_text(flavour, DONE), timeout=600)
    assert raw_text(flavour, STARTING + EXTRACTING + BACKING_UP + BACKUP_SKIPPED + ADDING) in raw, raw[-600:]
    assert s.press_key_and_finish()[0] == 0
    assert_holds_book_over(manual / "package.nw", ENGLISH_PACKAGE, later)
    assert (manual / "package.nw").read_bytes() != first
    assert (manual / "package.nw.bak").read_bytes() == ENGLISH_PACKAGE.read_bytes()
    shutil.rmtree(game / "orveltest")
    assert expect_done(choose(flavour, game, "4", "Y")) == ""
    assert md5(manual / "package.nw") == md5(ENGLISH_PACKAGE), "choice 4 did not bring back the English package"


def data_file_linked_out_of_the_game_folder(flavour, tmpdir):
    """Velmarra_Data/sharedassets0.assets as a link to a file outside the
    game folder: choices 1 and 2 refuse it (code 2, the file named in the
    log) before the search for the text, and the file it leads to is not
    changed."""
    outside = tmpdir / "outside"
    outside.mkdir()
    game = make_game(tmpdir)
    data = game / "Velmarra_Data" / "sharedassets0.assets"
    shutil.move(data, outside / "sharedassets0.assets")
    data.symlink_to(outside / "sharedassets0.assets")
    before = snapshot(outside)
    for choice in ("1", "2"):
        assert expect_error(choose(flavour, game, choice), CODE.GameFileAccessFailed) == "", choice
        assert snapshot(outside) == before, f"choice {choice} wrote through the link"
        assert data.is_symlink()
        log = (game / "orvel.log").read_text(errors="replace")
        assert shown_in_game(flavour, "Velmarra_Data/sharedassets0.assets") in log, log


def windows_path(path):
    """`path` as the Windows program under Wine sees it."""
    return "Z:" + str(path).replace("/", "\\")


def deep_game(root, length):
    """A game folder whose Windows path is `length` characters long, made of
    folders of at most 100 characters."""
    parts = []
    need = length - len(windows_path(root)) - 1  # each part with the backslash before it
    while need > 0:
        part = min(need, 100) if need - min(need, 100) != 1 else 99
        parts.append("d" * part)
        need -= part + 1
    game = make_game(root.joinpath(*parts[:-1]), name=parts[-1])
    assert len(windows_path(game)) == length, (len(windows_path(game)), length)
    return game


def game_folder_too_deep(flavour, tmpdir):
    """cmd.exe finds the archiver only where the game folder's path and
    "\\7za.exe" fit in 259 characters.  At 251 characters the install and
    the restore work; at 252 choice 3 stops with code 29 before anything
    changes, not with a failed unpacking (17), while choice 4, which runs
    no archiver, still brings back the backup.  (From 259 characters on,
    Wine cannot start a program in the folder at all: it starts it in its
    Windows folder, where choice 3 finds no package: code 2.)"""
    game = deep_game(tmpdir / "fits", 251)
    install(flavour, game, FIRST_INSTALL)
    assert_installed(flavour, game)
    restore(flavour, game)
    assert_english(flavour, game)

    game = deep_game(tmpdir / "deep", 252)
    manual = game / "TechnicalManual"
    before = snapshot(game, leave_out=("orvel.log",))
    assert expect_error(choose(flavour, game, "3", "Y"), CODE.GameFolderTooDeep) == ""
    assert snapshot(game, leave_out=("orvel.log",)) == before
    assert "252 characters" in (game / "orvel.log").read_text(errors="replace")
    shutil.copyfile(ENGLISH_PACKAGE, manual / "package.nw.bak")
    (manual / "package.nw").write_bytes(b"a translation")
    restore(flavour, game)
    assert (manual / "package.nw").read_bytes() == ENGLISH_PACKAGE.read_bytes()


SCENARIOS = [
    ("backup_follows_a_game_update", backup_follows_a_game_update),
    ("backup_kept_for_a_package_with_some_of_the_book", backup_kept_for_a_package_with_some_of_the_book),
    ("later_version_of_the_pack_keeps_the_english_backup", later_version_of_the_pack_keeps_the_english_backup),
    ("data_file_linked_out_of_the_game_folder", data_file_linked_out_of_the_game_folder),
    ("game_folder_too_deep", game_folder_too_deep, ["wine"]),
]
