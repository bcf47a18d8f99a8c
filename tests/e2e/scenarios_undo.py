"""The English manual comes back by itself.  Real faults in and around the
add: a full disk (tmpfs and a small ext4), an archiver killed while it
writes its new package or just before it renames that over package.nw
(strace's fault injection), an installer killed during the add, and a
package that is not whole before its first backup.

Each scenario ends in check_invariant: package.nw is a whole ZIP, no run
said 完成！ unless the install is whole, and the English package comes
back."""

import contextlib
import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from harness import CODE, MENU_PROMPT, RUN_I386, TEXT, Session, choose, make_game, unmount
from manual_faults import (MiB, assert_error, check_invariant, descendants, digest, game_with_package, install,
                           large_package, leave_free, run_to_end, scratch_bytes, start_install, tmpfs)
from scenarios_manual import ENGLISH_PACKAGE

REPAIRED = TEXT.kInterruptedInstallUndone
TMP = "TechnicalManual/package.nw.tmp"
JOURNAL = "orvel.journal"


def manual_files(game):
    return sorted(p.name for p in (game / "TechnicalManual").iterdir())


def english_back(flavour, game, out, code, expected=CODE.InstallUndone):
    """The add failed, and the English package is back (code 21, or 25 when
    the archiver was interrupted) or was never touched (code 23, or 24),
    beside its backup; nothing else is left in TechnicalManual."""
    assert_error(flavour, out, code, expected)
    manual = game / "TechnicalManual"
    assert digest(manual / "package.nw") == digest(ENGLISH_PACKAGE), "package.nw is not the English one"
    assert manual_files(game) == ["package.nw", "package.nw.bak"], manual_files(game)
    assert not (game / "orvel.journal").exists()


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
    """Room in which the backup fits and the add then meets a full disk
    about 700 KiB into its new package."""
    return scratch_bytes(flavour) - MiB + ENGLISH_PACKAGE.stat().st_size + 700 * 1024


def disk_full_in_the_add(mounted, take_room):
    """The scenario on a disk made by `mounted`, filled by `take_room`."""
    def scenario(flavour, tmpdir):
        with mounted(tmpdir / "disk") as disk:
            game = game_with_package(flavour, disk, ENGLISH_PACKAGE)
            take_room(disk, add_room(flavour))
            out, code = install(flavour, game)
            # 7-Zip 26, which both programs carry, writes its new package
            # under a name of its own and removes it when the disk is full:
            # package.nw is never touched (code 23).
            english_back(flavour, game, out, code, CODE.InstallFailedUnchanged)
            check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])
    return scenario


disk_full_in_the_add_tmpfs = disk_full_in_the_add(tmpfs, leave_free)
disk_full_in_the_add_ext4 = disk_full_in_the_add(small_ext4, fill_to)


def strace_killing(game, syscalls, when=None):
    """A wrapper that kills the process making the first (or `when`-th) of
    `syscalls` on the archiver's new package: the archiver, which alone
    touches that name."""
    inject = f"inject={syscalls}:signal=SIGKILL" + (f":when={when}" if when else "")
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscalls}", "-e", inject,
            "-P", "./" + TMP, "-P", str(game / TMP)]


def archiver_killed(flavour, tmpdir, syscalls, expected, when=None):
    game = make_game(tmpdir)
    out, code = run_to_end(choose(flavour, game, "3", "Y", wrapper=strace_killing(game, syscalls, when)))
    english_back(flavour, game, out, code, expected)
    check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


def archiver_killed_while_it_writes(flavour, tmpdir):
    """Killed as it writes its new package: package.nw was never touched,
    and the run says that the archiver was interrupted (code 24).  A Windows
    program learns no signal, only that the archiver failed (code 23)."""
    archiver_killed(flavour, tmpdir, "write,pwrite64",
                    CODE.InstallFailedUnchanged if flavour.is_wine else CODE.OperationInterrupted)


def archiver_killed_at_its_rename(flavour, tmpdir):
    """Killed after it removed package.nw and before it renamed its new,
    whole package over it: package.nw is missing, and package.nw.tmp the
    only other copy; the installer puts the English one back and says that
    the archiver was interrupted (code 25)."""
    archiver_killed(flavour, tmpdir, "rename,renameat,renameat2", CODE.InterruptedInstallUndone)


def journal_step(game):
    """The journal's first line, its step (the backup's record follows it)."""
    with contextlib.suppress(OSError):
        return (game / JOURNAL).read_text().split("\n")[0] + "\n"
    return None


def in_the_add(game):
    """The archiver writes its new package, after the journal said so.  A
    package.nw.tmp alone is no sign of it: the Windows program makes a file
    under that name for a moment at the install's start, to learn that no
    dangling link holds it, and a busy machine may see it there."""
    return (game / TMP).exists() and journal_step(game) == "adding\n"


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
    archiver adds to a large package.  Whatever the kill missed (under Wine
    the archiver and cmd.exe) ends with it, before package.nw is replaced,
    and the journal says that the add was under way.  The next run puts the
    English package back before its menu and says so; an install then
    completes."""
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
    assert journal_step(game) == "adding\n", f"the kill did not land in the add: journal {journal_step(game)!r}"
    assert digest(manual / "package.nw.bak") == english
    assert digest(manual / "package.nw") == english, "package.nw was replaced after the installer was killed"
    time.sleep(1)  # what Wine's server holds open goes with the processes

    again = Session(flavour, game, copy_program=not (game / flavour.exe_name).is_symlink())
    again.wait_for(REPAIRED, timeout=300)
    again.wait_for(MENU_PROMPT, timeout=120)
    assert digest(manual / "package.nw") == english
    assert sorted(p.name for p in game.iterdir() if p.name != flavour.exe_name) == \
        ["TechnicalManual", "Velmarra_Data", "orvel.lock"], sorted(p.name for p in game.iterdir())
    again.close_input()
    again.finish()
    out, code = install(flavour, game)
    assert code == 0, out[-400:]
    check_invariant(flavour, game, english, [first, out])


def package_not_whole(flavour, tmpdir):
    """An empty, a cut-short and a damaged package.nw are never copied into
    a first backup: code 20 before the backup, nothing left behind."""
    english = ENGLISH_PACKAGE.read_bytes()
    damaged = bytearray(english)
    damaged[len(damaged) // 2:len(damaged) // 2 + 4096] = b"\0" * 4096
    for name, package in (("empty", b""), ("cut", english[:len(english) // 2]), ("damaged", bytes(damaged))):
        game = make_game(tmpdir / name)
        (game / "TechnicalManual" / "package.nw").write_bytes(package)
        out, code = install(flavour, game)
        assert_error(flavour, out, code, CODE.PackageNotWhole)
        assert manual_files(game) == ["package.nw"], manual_files(game)
        assert (game / "TechnicalManual" / "package.nw").read_bytes() == package
        left = sorted(p.name for p in game.iterdir() if p.name != flavour.exe_name)
        assert left == ["TechnicalManual", "Velmarra_Data", "orvel.log"], left


SCENARIOS = [
    ("disk_full_in_the_add_tmpfs", disk_full_in_the_add_tmpfs),
    ("disk_full_in_the_add_ext4", disk_full_in_the_add_ext4),
    ("archiver_killed_while_it_writes", archiver_killed_while_it_writes),
    # Under Wine the rename is made by Wine's server, not by the archiver's
    # process, so it cannot be cut off there.
    ("archiver_killed_at_its_rename", archiver_killed_at_its_rename, ["native"]),
    ("installer_killed_in_the_add", installer_killed_in_the_add),
    ("package_not_whole", package_not_whole),
]
