"""ZIP archives that other readers take as they are: a package.nw or a
tester's book.zip with bytes in front of the archive (junk, or a
self-extractor's program) installs as any other.  And a tester's book that
the two programs' archivers would unpack differently, or not at all without
a password, is refused before anything is unpacked, alike on both: an
encrypted entry, a name with "\\" between its folders, a name that climbs
out of the folder it is unpacked in."""

import shutil
import subprocess
import zipfile

from harness import CODE, DONE, choose, make_game, snapshot
from manual_faults import assert_error, check_invariant, digest, install, install_problem, run_to_end
from scenarios_manual import BOOK, ENGLISH_PACKAGE, LINUX_ARCHIVER, raw_text, scratch_left, wait_for_raw

JUNK = b"JUNK"
# What a self-extractor's program looks like: "MZ", then a few kilobytes
# that hold a central directory's signature.  (7-Zip does not open a file
# named .zip whose bytes in front hold a local header's signature, which
# Python's zipfile reads: such a book ends with 7-Zip's error in the log.)
STUB = b"MZ" + bytes(range(256)) * 15 + b"PK\x01\x02" + bytes(200)


def tester_book(game, data):
    (game / "orveltest").mkdir()
    (game / "orveltest" / "book.zip").write_bytes(data)
    return game / "orveltest" / "book.zip"


def assert_whole_install(flavour, game, book, front):
    """package.nw reads whole with Python's zipfile and holds `book`, with
    `front` still before its archive, as the archiver left it; nothing of
    the install is left behind."""
    package = game / "TechnicalManual" / "package.nw"
    problem = install_problem(package, book)
    assert problem is None, f"{flavour.name}: {problem}"
    assert package.read_bytes().startswith(front), f"{flavour.name}: the bytes in front are gone"
    assert scratch_left(flavour, game) == [], scratch_left(flavour, game)
    assert (game / "orvel.log").read_bytes() == b"", (game / "orvel.log").read_bytes()[:400]


def archives_with_bytes_in_front(flavour, tmpdir):
    for label, front in (("junk", JUNK), ("stub", STUB)):
        # The player's package.nw: backed up, added to, checked, restored.
        game = make_game(tmpdir / f"package_{label}")
        package = game / "TechnicalManual" / "package.nw"
        package.write_bytes(front + ENGLISH_PACKAGE.read_bytes())
        english = digest(package)
        out, code = install(flavour, game)
        assert code == 0 and DONE in out, f"{flavour.name}, package with {label} in front: {code}: {out[-500:]!r}"
        assert digest(game / "TechnicalManual" / "package.nw.bak") == english
        assert_whole_install(flavour, game, BOOK, front)
        check_invariant(flavour, game, english, [out])

        # A tester's book.zip.  Test mode shows the archiver's narrow
        # output amid the Windows program's UTF-16: the end is looked for
        # in the raw bytes.
        game = make_game(tmpdir / f"book_{label}")
        book = tester_book(game, front + BOOK.read_bytes())
        s = choose(flavour, game, "3")
        wait_for_raw(s, raw_text(flavour, DONE), timeout=600)
        code, _, _ = s.press_key_and_finish()
        assert code == 0, f"{flavour.name}, book with {label} in front: exit code {code}"
        assert_whole_install(flavour, game, book, b"PK\x03\x04")


def encrypted_book(path):
    """The pack's book with one page added, encrypted, as 7-Zip makes it."""
    shutil.copyfile(BOOK, path)
    folder = path.parent / "encrypted"
    (folder / "book").mkdir(parents=True)
    (folder / "book" / "secret.html").write_bytes(b"<p>a page behind a password</p>\n")
    subprocess.run([LINUX_ARCHIVER, "a", "-tzip", "-psecret", path.resolve(), "book/secret.html"], cwd=folder,
                   check=True, capture_output=True)
    shutil.rmtree(folder)
    with zipfile.ZipFile(path) as archive:
        assert archive.getinfo("book/secret.html").flag_bits & 1, "7-Zip did not encrypt the page"


def book_with(path, *names):
    """The pack's book with a page under each of `names`, stored as written
    (made on FAT, as a Windows tool leaves a "\\")."""
    shutil.copyfile(BOOK, path)
    with zipfile.ZipFile(path, "a") as archive:
        for name in names:
            info = zipfile.ZipInfo(name)
            info.create_system = 0
            archive.writestr(info, b"written where the name says\n")


def books_refused_before_unpacking(flavour, tmpdir):
    """Each book ends choice 3 at once with code 17, its entry named in the
    log; nothing is unpacked, nothing left behind, no file written outside
    the game, package.nw untouched."""
    cases = [
        ("encrypted", encrypted_book, "the encrypted entry book/secret.html"),
        ("backslash", lambda p: book_with(p, "book\\sub\\bs.html"),
         "book/sub/bs.html (stored with \\ between its parts)"),
        ("climbing", lambda p: book_with(p, "..\\..\\PROBE5ESC-bs.txt"),
         "../../PROBE5ESC-bs.txt (stored with \\ between its parts), whose path leaves"),
        ("climbing with /", lambda p: book_with(p, "book/../../PROBE5ESC.txt"),
         "book/../../PROBE5ESC.txt, whose path leaves"),
    ]
    for label, make, logged in cases:
        case = tmpdir / label.replace(" ", "_").replace("/", "slash")
        game = make_game(case / "a" / "b")
        (game / "orveltest").mkdir()
        make(game / "orveltest" / "book.zip")
        before = snapshot(case, leave_out=("orvel.log",))
        out, code = run_to_end(choose(flavour, game, "3"), timeout=300)
        assert_error(flavour, out, code, CODE.ExtractFailed)
        log = (game / "orvel.log").read_text(errors="replace")
        assert f"book.zip holds {logged}" in log, f"{flavour.name}, {label}: {log!r}"
        assert snapshot(case, leave_out=("orvel.log",)) == before, f"{flavour.name}, {label}: files changed"
        shutil.rmtree(game / "orveltest")
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


SCENARIOS = [
    ("archives_with_bytes_in_front", archives_with_bytes_in_front),
    ("books_refused_before_unpacking", books_refused_before_unpacking),
]
