"""The English manual is never at risk in the add.  Real faults in and
around it: a full disk (tmpfs and a small ext4), an archiver killed while
it writes its new package (strace's fault injection), an installer killed
during the add, and a package that is not whole before its first backup.
The archiver only reads package.nw; whatever stops it, package.nw is left
as it was and no backup is made in that run.

Each scenario ends in check_invariant: no run said 完成！ unless the
install is whole, and the English package comes back."""

import contextlib
import hashlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from harness import CODE, MENU_PROMPT, RUN_I386, Session, choose, make_game, unmount
from manual_faults import (MiB, assert_error, check_invariant, descendants, digest, game_with_package, install,
                           large_package, leave_free, new_package_begun, run_to_end, scratch_bytes, start_install,
                           tmpfs)
from scenarios_manual import ENGLISH_PACKAGE

NEW = "TechnicalManual/package.nw.new"
JOURNAL = "orvel.journal"


def manual_files(game):
    return sorted(p.name for p in (game / "TechnicalManual").iterdir())


def english_untouched(flavour, game, out, code, expected):
    """The add failed with `expected`: package.nw is the English package as
    it was, alone in TechnicalManual (no backup, no new package left), and
    no journal is left."""
    assert_error(flavour, out, code, expected)
    manual = game / "TechnicalManual"
    assert digest(manual / "package.nw") == digest(ENGLISH_PACKAGE), "package.nw is not the English one"
    assert manual_files(game) == ["package.nw"], manual_files(game)
    assert not (game / JOURNAL).exists()


@contextlib.contextmanager
def small_ext4(path, megabytes=20):
    """A fresh ext4 without a journal, of `megabytes`, mounted at `path`."""
    image = Path(tempfile.mkdtemp(prefix="orvel-ext4-")) / "disk.img"
    with open(image, "wb") as f:
        f.truncate(megabytes * MiB)
    subprocess.run(["mkfs.ext4", "-q", "-O", "^has_journal", "-m", "0", str(image)], check=True)
    path.mkdir(parents=True, exist_ok=True)
    subprocess.run(["mount", "-o", "loop", str(image), str(path)], check=True)
    try:
        yield path
    finally:
        unmount(path)
        shutil.rmtree(image.parent, ignore_errors=True)


def fill_to(mount, free_bytes):
    """Takes room on `mount` with a ballast file until about `free_bytes` stay."""
    st = os.statvfs(mount)
    with open(mount / "ballast", "wb") as f:
        f.truncate(0)
        f.write(b"\0" * max(0, st.f_bavail * st.f_frsize - free_bytes))


def add_room(flavour):
    """Room in which the scratch files fit and the add then meets a full
    disk about 700 KiB into its new package."""
    return scratch_bytes(flavour) - MiB + 700 * 1024


def disk_full_in_the_add(mounted, take_room):
    """The scenario on a disk made by `mounted`, filled by `take_room`."""
    def scenario(flavour, tmpdir):
        with mounted(tmpdir / "disk") as disk:
            game = game_with_package(flavour, disk, ENGLISH_PACKAGE)
            take_room(disk, add_room(flavour))
            out, code = install(flavour, game)
            english_untouched(flavour, game, out, code, CODE.InstallFailedUnchanged)
            check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])
    return scenario


disk_full_in_the_add_tmpfs = disk_full_in_the_add(tmpfs, leave_free)
disk_full_in_the_add_ext4 = disk_full_in_the_add(small_ext4, fill_to)


def strace_killing(game, syscalls, when=None):
    """A wrapper that kills the process making the first (or `when`-th) of
    `syscalls` on the archiver's new package: the archiver, which alone
    writes that name."""
    inject = f"inject={syscalls}:signal=SIGKILL" + (f":when={when}" if when else "")
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscalls}", "-e", inject,
            "-P", "./" + NEW, "-P", str(game / NEW)]


def archiver_killed(flavour, tmpdir, syscalls, expected, when=None):
    game = make_game(tmpdir)
    out, code = run_to_end(choose(flavour, game, "3", "Y", wrapper=strace_killing(game, syscalls, when)))
    english_untouched(flavour, game, out, code, expected)
    check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


def archiver_killed_while_it_writes(flavour, tmpdir):
    """Killed as it writes its new package: package.nw was never touched,
    and the run says that the archiver was interrupted (code 24).  A Windows
    program learns no signal, only that the archiver failed (code 23)."""
    archiver_killed(flavour, tmpdir, "write,pwrite64",
                    CODE.InstallFailedUnchanged if flavour.is_wine else CODE.OperationInterrupted)


def journal_step(game):
    """The journal's step, its one line."""
    with contextlib.suppress(OSError):
        return (game / JOURNAL).read_text().split("\n")[0] + "\n"
    return None


def in_the_add(game):
    """The archiver has begun its new package, and the journal still says
    that only scratch files are ours."""
    return new_package_begun(game / "TechnicalManual") and journal_step(game) == "scratch\n"


def working_in(game):
    """The processes whose working folder is `game`: under Wine the
    archiver and its cmd.exe too, which Wine starts with a double fork,
    outside the installer's process tree."""
    found = []
    for proc in Path("/proc").iterdir():
        with contextlib.suppress(OSError):
            cwd = Path(os.readlink(proc / "cwd"))
            if proc.name.isdigit() and (cwd == game or game in cwd.parents):
                found.append((int(proc.name), (proc / "cmdline").read_bytes().replace(b"\0", b" ")))
    return found


def installer_killed_in_the_add(flavour, tmpdir):
    """The installer, and every process of its tree, is killed while the
    archiver writes its new package beside a large package.nw.  Whatever the
    kill missed (under Wine the archiver and cmd.exe) ends with it; package.nw
    is the English package as it was, no backup was made, and at most a
    cut-short package.nw.new is left.  The next run removes that before its
    menu without a word about the manual; an install then completes."""
    # Large enough that the add lasts well beyond the moment the kill needs.
    # Under CPU emulation the archiver adds a few MB a second, and the
    # scenario reads the package many times over.
    package, english = large_package(40 if flavour.is_wine and RUN_I386 else 200)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    s = start_install(flavour, game)
    deadline = time.monotonic() + 300
    while not in_the_add(game):
        assert s.proc.poll() is None and time.monotonic() < deadline, s.output()[-300:]
        time.sleep(0.01)
    for pid in [s.proc.pid] + descendants(s.proc.pid):
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)
    s.proc.wait(60)
    first = s.output()
    deadline = time.monotonic() + 60
    while working_in(game):
        assert time.monotonic() < deadline, f"still working in the game folder: {working_in(game)}"
        time.sleep(0.05)
    assert journal_step(game) == "scratch\n", f"the kill did not land in the add: journal {journal_step(game)!r}"
    assert digest(manual / "package.nw") == english, "package.nw changed under the add"
    assert set(manual_files(game)) <= {"package.nw", "package.nw.new"}, manual_files(game)
    time.sleep(1)  # what Wine's server holds open goes with the processes

    again = Session(flavour, game, copy_program=not (game / flavour.exe_name).is_symlink())
    said = again.wait_for(MENU_PROMPT, timeout=300)
    assert "package.nw" not in said and "TechnicalManual" not in said, f"{flavour.name}: {said[-600:]!r}"
    assert digest(manual / "package.nw") == english
    assert manual_files(game) == ["package.nw"], manual_files(game)
    assert sorted(p.name for p in game.iterdir() if p.name != flavour.exe_name) == \
        ["TechnicalManual", "Velmarra_Data", "orvel.lock"], sorted(p.name for p in game.iterdir())
    again.close_input()
    again.finish()
    out, code = install(flavour, game)
    assert code == 0, out[-400:]
    check_invariant(flavour, game, english, [first, out])


def package_not_whole(flavour, tmpdir):
    """An empty and a cut-short package.nw at a first install: the
    archiver cannot read it, so the add fails (code 23) and nothing is
    renamed: package.nw keeps its bytes, no backup is made, nothing is left
    but the log.  A damaged one (a stretch of its bytes zeroed, its ZIP
    directory intact) must keep the promise of every fault: refused with
    nothing changed, or installed with a backup that choice 4 brings back
    byte for byte."""
    english = ENGLISH_PACKAGE.read_bytes()
    damaged = bytearray(english)
    damaged[len(damaged) // 2:len(damaged) // 2 + 4096] = b"\0" * 4096
    for name, package in (("empty", b""), ("cut", english[:len(english) // 2]), ("damaged", bytes(damaged))):
        game = make_game(tmpdir / name)
        manual = game / "TechnicalManual"
        (manual / "package.nw").write_bytes(package)
        out, code = install(flavour, game)
        if name == "damaged":
            check_invariant(flavour, game, hashlib.sha256(package).hexdigest(), [out])
            continue
        assert_error(flavour, out, code, CODE.InstallFailedUnchanged)
        assert manual_files(game) == ["package.nw"], (name, manual_files(game))
        assert (manual / "package.nw").read_bytes() == package, name
        left = sorted(p.name for p in game.iterdir() if p.name != flavour.exe_name)
        assert left == ["TechnicalManual", "Velmarra_Data", "orvel.log"], (name, left)


SCENARIOS = [
    ("disk_full_in_the_add_tmpfs", disk_full_in_the_add_tmpfs),
    ("disk_full_in_the_add_ext4", disk_full_in_the_add_ext4),
    ("archiver_killed_while_it_writes", archiver_killed_while_it_writes),
    ("installer_killed_in_the_add", installer_killed_in_the_add),
    ("package_not_whole", package_not_whole),
]
