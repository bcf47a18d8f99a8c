"""What the scenarios of faults around menu choices 3 and 4 share: the one
invariant that every fault must keep, whole runs of choice 3, game folders
around a given package, large packages, and real faults of the disk.

Every such scenario ends with check_invariant: no run said 完成！ unless the
install is whole, and afterwards choice 4 brings back the English
package.nw byte for byte, or the installer refused before changing it."""

import atexit
import contextlib
import hashlib
import os
import shutil
import subprocess
import tempfile
import threading
import time
import zipfile
from pathlib import Path

from harness import DONE, ERROR_MESSAGES, PRESS_KEY_TO_EXIT, choose, make_game, unmount
from scenarios_manual import BOOK, ENGLISH_PACKAGE, archiver_files_bytes

MiB = 1 << 20


def digest(path):
    """SHA-256 of a file, read in pieces (the packages here are large)."""
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MiB), b""):
            h.update(block)
    return h.hexdigest()


# ---- the one invariant --------------------------------------------------

def install_problem(package, book=BOOK, check_entries=True):
    """None when `package` is a whole install: a ZIP archive that Python's
    zipfile reads without a CRC error (with `check_entries`; else only the
    book's entries are read) and that holds every entry of `book` with the
    same bytes; else what is wrong."""
    try:
        with zipfile.ZipFile(package) as archive, zipfile.ZipFile(book) as translated:
            bad = archive.testzip() if check_entries else None
            if bad is not None:
                return f"entry {bad} of package.nw is damaged"
            held = set(archive.namelist())
            for info in translated.infolist():
                if info.filename not in held:
                    return f"package.nw lacks {info.filename}"
                if not info.is_dir() and archive.read(info.filename) != translated.read(info):
                    return f"{info.filename} in package.nw differs from book.zip"
    except (zipfile.BadZipFile, OSError) as error:
        return f"package.nw cannot be read as a ZIP archive: {error}"
    return None


def check_invariant(flavour, game, english_digest, install_outputs):
    """The promise every fault must keep.  `install_outputs` are the screens
    of the install runs of the scenario."""
    manual = game / "TechnicalManual"
    for output in install_outputs:
        if DONE in output:
            problem = install_problem(manual / "package.nw")
            assert problem is None, f"{flavour.name}: said 完成！ but {problem}"
    if (manual / "package.nw.bak").exists():
        out, code = run_to_end(choose(flavour, game, "4", "Y"))
        assert DONE in out and code == 0, f"{flavour.name}: the restore failed ({code}): {out[-400:]!r}"
        assert digest(manual / "package.nw") == english_digest, "the restore did not bring back English"
    else:
        assert digest(manual / "package.nw") == english_digest, "package.nw changed, and there is no backup"


# ---- running the programs ----------------------------------------------

def run_to_end(s, timeout=600):
    """Waits for the completion line or an error report, presses the key;
    returns (what was printed, exit code)."""
    deadline = time.monotonic() + timeout
    while DONE not in s.output() and PRESS_KEY_TO_EXIT not in s.output() and s.proc.poll() is None:
        if time.monotonic() > deadline:
            raise AssertionError(f"{s.flavour.name}: no end after {timeout} s: {s.output()[-600:]!r}")
        time.sleep(0.1)
    code, out, _ = s.press_key_and_finish(timeout=120)
    return out, code


def start_install(flavour, game):
    """Choice 3, past the digest prompt (no package here is the game's own)."""
    return choose(flavour, game, "3", "Y")


def install(flavour, game):
    return run_to_end(start_install(flavour, game))


def assert_error(flavour, out, code, expected):
    assert code == 1 and ERROR_MESSAGES[expected] + PRESS_KEY_TO_EXIT in out, \
        f"{flavour.name}: expected code {expected!r}, got exit {code}: {out[-500:]!r}"


def game_with_package(flavour, root, package):
    """A game folder whose package.nw is `package`, and the program linked
    in (not copied: it may not fit, or not be runnable, where the game is)."""
    game = make_game(root, manual=False)
    (game / "TechnicalManual").mkdir()
    shutil.copyfile(package, game / "TechnicalManual" / "package.nw")
    (game / flavour.exe_name).symlink_to(flavour.program)
    return game


# ---- packages ----------------------------------------------------------

_packages = {}
_packages_lock = threading.Lock()


def large_package(megabytes):
    """The sample's English package with large stored members added; made
    once per run of the suite and shared by the scenarios."""
    with _packages_lock:
        if megabytes not in _packages:
            folder = Path(tempfile.mkdtemp(prefix="orvel-e2e-packages-"))
            atexit.register(shutil.rmtree, folder, True)
            path = folder / f"package-{megabytes}.nw"
            shutil.copyfile(ENGLISH_PACKAGE, path)
            block = bytes(range(256)) * (MiB // 256)
            with zipfile.ZipFile(path, "a", zipfile.ZIP_STORED, allowZip64=True) as archive:
                for n, start in enumerate(range(0, megabytes, 100)):
                    with archive.open(f"media/film{n}.bin", "w", force_zip64=True) as member:
                        for _ in range(min(100, megabytes - start)):
                            member.write(block)
            _packages[megabytes] = (path, digest(path))
        return _packages[megabytes]


# ---- real faults ---------------------------------------------------------

@contextlib.contextmanager
def tmpfs(path, options=""):
    """A fresh tmpfs at `path` for the block.  Programs that the scenario
    left running are ended before it goes."""
    path.mkdir(parents=True, exist_ok=True)
    opts = "size=1g" + ("," + options if options else "")
    subprocess.run(["mount", "-t", "tmpfs", "-o", opts, "tmpfs", str(path)], check=True)
    try:
        yield path
    finally:
        unmount(path)


def leave_free(mount, free_bytes):
    """Shrinks the tmpfs at `mount` so that exactly about `free_bytes` stay
    free: a real full disk for whatever needs more."""
    st = os.statvfs(mount)
    used = (st.f_blocks - st.f_bfree) * st.f_frsize
    size = (used + free_bytes + 4095) // 4096 * 4096
    subprocess.run(["mount", "-o", f"remount,size={size}", str(mount)], check=True)


def scratch_bytes(flavour):
    """Room that the scratch files of one install take before the backup:
    the archiver's files, book.zip and its unpacked files, plus a little."""
    unpacked = 0
    with zipfile.ZipFile(BOOK) as book:
        for info in book.infolist():
            unpacked += (info.file_size + 4095) // 4096 * 4096
    archiver = sum(len(data) for data in archiver_files_bytes(flavour).values())
    return archiver + BOOK.stat().st_size + unpacked + MiB


def new_package_begun(manual):
    """Whether the archiver has begun its new package in `manual`.  An empty
    file of that name is no sign of it: the Windows program makes one for a
    moment wherever it asks whether a name is free, to learn that no
    dangling link holds it."""
    with contextlib.suppress(OSError):
        return (manual / "package.nw.new").stat().st_size > 0
    return False


# ---- processes ----------------------------------------------------------

def descendants(pid):
    found = []
    for child in Path(f"/proc/{pid}/task").glob("*/children"):
        for c in child.read_text().split():
            found += [int(c)] + descendants(int(c))
    return found
