"""Faults made real around menu choices 3 and 4: a full disk, a folder that
cannot run programs, an install ended while its archiver writes, a Ctrl-C,
immutable files, and a player's own files under the scratch names.

Every scenario ends with the same check (check_invariant): no run said
完成！ unless the install is whole, and afterwards choice 4 brings back the
English package.nw byte for byte, or the installer refused before changing
it."""

import contextlib
import os
import shutil
import signal
import subprocess
import sys
import time
import zipfile
from pathlib import Path

from harness import (CODE, DONE, ERROR_MESSAGES, MENU_PROMPT, PRESS_KEY_TO_EXIT, QUESTIONS, TEXT, choose,
                     make_game, nobody_wine_prefix, process_state, snapshot)
from manual_faults import (MiB, assert_error, check_invariant, digest, game_with_package, install, large_package,
                           leave_free, new_package_begun, run_to_end, scratch_bytes, start_install, tmpfs)
from scenarios_driver import TerminalRun
from scenarios_manual import (ADDING, BOOK, ENGLISH_PACKAGE, FIRST_INSTALL, INSTALL_PROMPT, archiver_bytes,
                              immutable)

def assert_no_scratch_files(flavour, game):
    """Nothing of the install is left in the game folder but its log."""
    left = sorted(p.name for p in game.iterdir())
    expected = sorted(["Velmarra_Data", "TechnicalManual", flavour.exe_name] +
                      (["orvel.log"] if (game / "orvel.log").exists() else []))
    assert left == expected, f"{flavour.name}: left behind: {sorted(set(left) - set(expected))}"


def backup_takes_no_room_on_a_full_disk(flavour, tmpdir):
    """A disk with room for the scratch files and the new package, but not
    for a copy of the large package besides: the backup is the package
    itself under its new name, so the install completes, and the restore
    brings English back on the same full disk."""
    package, english = large_package(40)
    with tmpfs(tmpdir / "disk") as disk:
        game = game_with_package(flavour, disk, package)
        leave_free(disk, scratch_bytes(flavour) + 40 * MiB + 8 * MiB)
        out, code = install(flavour, game)
        assert code == 0 and out.endswith(FIRST_INSTALL + DONE), f"{flavour.name}: {code} {out[-500:]!r}"
        assert digest(game / "TechnicalManual" / "package.nw.bak") == english
        assert sorted(p.name for p in (game / "TechnicalManual").iterdir()) == ["package.nw", "package.nw.bak"]
        assert_no_scratch_files(flavour, game)
        check_invariant(flavour, game, english, [out])


def archiver_cannot_run(flavour, tmpdir):
    """A game folder on a file system that runs no programs: the archiver
    cannot start, so nothing is installed and package.nw is not touched
    (code 17, not code 5's "finished with errors")."""
    with tmpfs(tmpdir / "disk", "noexec") as disk:
        game = game_with_package(flavour, disk, ENGLISH_PACKAGE)
        out, code = install(flavour, game)
        assert_error(flavour, out, code, CODE.ExtractFailed)
        log = (game / "orvel.log").read_text(errors="replace")
        assert log.strip(), "orvel.log says nothing although code 17 points there"
        assert not (game / "TechnicalManual" / "package.nw.bak").exists()
        assert_no_scratch_files(flavour, game)
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


def damaged_backup_at_a_later_install(flavour, tmpdir):
    """A backup cut short since the last install, its ZIP directory gone, at
    the next install over our own result: code 10 before package.nw or the
    backup is touched, and the scratch files that the install made (the
    archiver, book.zip and the unpacked temp) are gone again."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    out, code = install(flavour, game)
    assert DONE in out and code == 0, out[-400:]
    damaged = ENGLISH_PACKAGE.read_bytes()[:-5000]
    (manual / "package.nw.bak").write_bytes(damaged)
    before = digest(manual / "package.nw")
    out, code = install(flavour, game)
    assert_error(flavour, out, code, CODE.BackupNotWhole)
    assert digest(manual / "package.nw") == before
    assert (manual / "package.nw.bak").read_bytes() == damaged
    assert_no_scratch_files(flavour, game)


def interrupted_add(flavour, tmpdir, signum):
    """The installer is sent `signum` while its archiver writes the new
    package beside a large package.nw (a SIGINT is taken as a Ctrl-C, code
    24; a SIGKILL ends it): no backup under any name, package.nw as it was;
    the next install makes the backup and completes, and the restore brings
    English back."""
    package, english = large_package(300)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    s = start_install(flavour, game)
    deadline = time.monotonic() + 600
    while not new_package_begun(manual):
        assert s.proc.poll() is None, f"{flavour.name}: ended before the add: {s.output()[-300:]!r}"
        assert time.monotonic() < deadline, "the new package was never begun"
        time.sleep(0.002)
    os.kill(s.proc.pid, signum)
    if signum == signal.SIGINT:
        # Taken as a Ctrl-C: the archiver is ended, and the run says so.
        s.wait_for(ERROR_MESSAGES[CODE.OperationInterrupted] + PRESS_KEY_TO_EXIT, timeout=120)
        s.type("")
    try:
        s.proc.wait(60)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{flavour.name}: still running 60 s after signal {signum}\n{process_state(s.proc.pid)}")
    first = s.output()
    assert DONE not in first
    assert not (manual / "package.nw.bak").exists() and not (manual / "package.nw.bak.part").exists(), \
        f"{flavour.name}: a backup was made in a run that never placed its result"
    assert digest(manual / "package.nw") == english

    out, code = install(flavour, game)
    assert code == 0 and out.endswith(FIRST_INSTALL + DONE), f"{flavour.name}: {code} {out[-500:]!r}"
    assert digest(manual / "package.nw.bak") == english
    assert sorted(p.name for p in manual.iterdir()) == ["package.nw", "package.nw.bak"]
    check_invariant(flavour, game, english, [first, out])


def interrupted_add_sigint(flavour, tmpdir):
    interrupted_add(flavour, tmpdir, signal.SIGINT)


def interrupted_add_sigkill(flavour, tmpdir):
    interrupted_add(flavour, tmpdir, signal.SIGKILL)


def processes_in(game, name):
    """The processes working in `game` whose command line holds `name`.
    Under Wine a Windows program's process need not descend from the one
    that started it, so they are looked for among all of the machine's."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        with contextlib.suppress(OSError):
            if (os.path.realpath(f"/proc/{entry}/cwd") == os.path.realpath(game)
                    and name.encode() in Path(f"/proc/{entry}/cmdline").read_bytes()):
                found.append(int(entry))
    return found


# Run as a process of its own by ArchiverStop: the scenarios' threads share
# one interpreter, and when many run, a thread can wait longer for its turn
# than a quick step of the archiver takes (the add of a small package, well
# under a second on a fast machine).  Says "watching" once it runs; then, once the file AFTER exists
# (where one is named), stops the first process working in GAME whose
# program is the archiver, whose first argument is COMMAND and one of whose
# later ones names ARCHIVE, and prints its pid.  Ends with 1 after TIMEOUT
# seconds, or once the process WHILE (0: none) has ended.
_STOP_WATCHER = r"""
import os, signal, sys, time
game = os.path.realpath(sys.argv[1])
name, command, archive = (word.encode() for word in sys.argv[2:5])
timeout, alive, after = float(sys.argv[5]), int(sys.argv[6]), sys.argv[7]
deadline = time.monotonic() + timeout

def running(pid):
    try:
        with open(f"/proc/{pid}/stat", "rb") as stat:
            return stat.read().rsplit(b")", 1)[1].split()[0] != b"Z"
    except (OSError, IndexError):
        return False

def archiver():
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                words = file.read().rstrip(b"\0").split(b"\0")
            if (len(words) > 2 and name in words[0] and words[1] == command
                    and any(word.endswith(archive) for word in words[2:])
                    and os.path.realpath(f"/proc/{entry}/cwd") == game):
                return int(entry)
        except OSError:
            pass  # ended meanwhile
    return None

print("watching", flush=True)
while time.monotonic() < deadline and (not alive or running(alive)):
    pid = archiver() if not after or os.path.exists(after) else None
    if pid:
        os.kill(pid, signal.SIGSTOP)
        print(pid, flush=True)
        sys.exit(0)
    time.sleep(0.001)
sys.exit(1)
"""


class ArchiverStop:
    """Stops (SIGSTOP) the archiver in `game` as soon as it runs `command`
    ("a": an add, "x": an extraction) on `archive`, and the file `after` exists
    where one is named, from a process of its own that watches from the
    moment this is made.  Stopped, the archiver stays in that step until it
    is continued or killed, however quick the step would be."""

    def __init__(self, game, command, archive, timeout, while_running=0, after=""):
        self.timeout = timeout
        self._watcher = subprocess.Popen(
            [sys.executable, "-c", _STOP_WATCHER, str(game), "7za", command, archive, str(timeout),
             str(while_running), str(after)], stdout=subprocess.PIPE)
        assert self._watcher.stdout.readline() == b"watching\n", "the archiver's watcher did not start"

    def pid(self):
        """The stopped archiver; None when none came within the time, or
        before the process `while_running` ended."""
        out, _ = self._watcher.communicate(timeout=self.timeout + 60)
        return int(out) if self._watcher.returncode == 0 else None


def ctrl_c_in(flavour, game, choice, step, when_ready, shown=""):
    """Menu choice `choice` (3 or 4) past its question, up to the line
    `step` (none: the answer itself); `when_ready()` waits for the moment,
    then a Ctrl-C comes: the native program runs on a terminal of its own,
    on which it is typed; under Wine, which turns a SIGINT into the
    console's Ctrl-C event as it does for a terminal's, the installer's
    process gets one.  The run must say it was interrupted (code 24), after
    `shown`, and end with exit code 1.  Returns the whole screen."""
    if flavour.is_wine:
        s = choose(flavour, game, choice, "Y")
        if step:
            s.wait_for(step, timeout=300)
        when_ready()
        installer, = processes_in(game, flavour.exe_name)
        os.kill(installer, signal.SIGINT)
        s.wait_for(shown + ERROR_MESSAGES[CODE.OperationInterrupted] + PRESS_KEY_TO_EXIT, timeout=120)
        assert s.press_key_and_finish()[0] == 1
        return s.output()
    (game / flavour.exe_name).unlink(missing_ok=True)  # the terminal runner copies it in
    run = TerminalRun(flavour, game)
    try:
        run.wait_for(MENU_PROMPT)
        run.type(choice.encode() + b"\n")
        run.wait_for(QUESTIONS[choice], timeout=300)
        run.type(b"Y\n")
        if step:
            run.wait_for(step, timeout=300)
        when_ready()
        run.type(b"\x03")
        run.wait_for(shown + ERROR_MESSAGES[CODE.OperationInterrupted] + PRESS_KEY_TO_EXIT, timeout=120)
        run.type(b"\n")
        assert run.proc.wait(60) == 1, run.proc.returncode
    finally:
        run.close()
    with run._lock:
        return run._out.decode("utf-8", errors="replace").replace("\r\n", "\n")


def ctrl_c_during_the_add(flavour, tmpdir):
    """A Ctrl-C typed on the terminal while the archiver adds to a large
    package reaches the archiver, as under system(), and not the installer,
    which goes on: the archiver only read package.nw, so the run cleans up
    and says it was interrupted (code 24, the manual unchanged, no backup
    made), never 完成！."""
    package, english = large_package(300)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    # The native program's archiver runs in a session of its own, and the
    # installer ends it on a Ctrl-C: held stopped once its new package is
    # begun, it cannot finish before the Ctrl-C comes (it writes the large
    # package in under a second, and a busy run's thread can miss that).
    # Under Wine the Ctrl-C reaches the archiver itself, which must run.
    stop = None if flavour.is_wine else ArchiverStop(game, "a", "package.nw", 300, after=manual / "package.nw.new")

    def begun():
        if stop:
            assert stop.pid(), "the archiver never began its new package"
            return
        deadline = time.monotonic() + 120
        while not new_package_begun(manual):
            assert time.monotonic() < deadline, "the archiver never began its new package"
            time.sleep(0.001)

    out = ctrl_c_in(flavour, game, "3", ADDING, begun)
    assert digest(manual / "package.nw") == english
    assert sorted(p.name for p in manual.iterdir()) == ["package.nw"], sorted(p.name for p in manual.iterdir())
    assert_no_scratch_files(flavour, game)
    check_invariant(flavour, game, english, [out])


def ctrl_c_while_the_add_is_stopped(flavour, tmpdir):
    """The archiver is stopped (SIGSTOP) as its add begins, before it has
    written anything, and a Ctrl-C is typed.  The run ends at once, says it
    was interrupted (code 24), never that the add failed (code 23), leaves
    no archiver behind and the manual as it was, with no backup made."""
    package, english = large_package(300)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    stopped = []
    # Watched from the book's extraction on (its folder, the step before the
    # add's): scanning for the whole install would load the cores.
    stop = ArchiverStop(game, "a", "package.nw", 300, after=game / "temp")

    def stop_the_archivers_add():
        stopped.append(stop.pid())
        assert stopped[0], "the archiver's add never started"

    out = ctrl_c_in(flavour, game, "3", ADDING, stop_the_archivers_add)
    archiver = stopped[0]
    assert ERROR_MESSAGES[CODE.InstallFailedUnchanged] not in out
    # Ended, if not yet reaped.  Under Wine the installer can only ask the
    # server to end it, and the server ends a Unix process that is stopped
    # once it runs again: it must end as soon as it is continued.
    if flavour.is_wine:
        with contextlib.suppress(ProcessLookupError):
            os.kill(archiver, signal.SIGCONT)
    deadline = time.monotonic() + 20
    while not archiver_gone(archiver):
        assert time.monotonic() < deadline, f"{flavour.name}: the stopped archiver still runs"
        time.sleep(0.1)
    assert digest(manual / "package.nw") == english
    assert sorted(p.name for p in manual.iterdir()) == ["package.nw"], sorted(p.name for p in manual.iterdir())
    assert_no_scratch_files(flavour, game)


def translated_package(path):
    """The sample's English package with the book's files in it, as an
    install leaves it."""
    with zipfile.ZipFile(ENGLISH_PACKAGE) as english, zipfile.ZipFile(BOOK) as book, \
            zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for info in english.infolist():
            if info.filename not in book.namelist():
                package.writestr(info, english.read(info))
        for info in book.infolist():
            package.writestr(info, book.read(info))


def archiver_gone(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().split()[2] == "Z"
    except OSError:
        return True


def restore_refused_by_rename(flavour, game, chinese_digest):
    """Choice 4 where the backup cannot be renamed: code 8, and package.nw
    is still there, whole, as the install left it."""
    out, code = run_to_end(choose(flavour, game, "4", "Y"))
    assert_error(flavour, out, code, CODE.RenameFailed)
    assert digest(game / "TechnicalManual" / "package.nw") == chinese_digest, "package.nw is gone or changed"


def immutable_backup_at_restore(flavour, tmpdir):
    """A backup that cannot be renamed: code 8, and package.nw is still
    there, whole, as the install left it."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    installed, code = install(flavour, game)
    assert code == 0, installed[-400:]
    chinese = digest(manual / "package.nw")
    with immutable(manual / "package.nw.bak"):
        restore_refused_by_rename(flavour, game, chinese)
    # The log names the file and says why, in the system's own words.
    log = (game / "orvel.log").read_bytes().decode(errors="replace").strip()
    shown = "TechnicalManual\\package.nw.bak" if flavour.is_wine else "TechnicalManual/package.nw.bak"
    because = "Access denied" if flavour.is_wine else "Operation not permitted"
    assert log.startswith(shown + ": ") and because in log, log
    check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [installed])


def immutable_manual_folder(flavour, tmpdir):
    """No entry may be made or removed in TechnicalManual.  A first install
    stops in the add, whose new package cannot be made (code 23); in the
    Chinese state a second install cannot replace the package (never
    完成！) and a restore cannot rename (code 8); package.nw stays as it
    was throughout."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    english = digest(ENGLISH_PACKAGE)
    with immutable(manual):
        out, code = install(flavour, game)
        assert_error(flavour, out, code, CODE.InstallFailedUnchanged)
    assert sorted(p.name for p in manual.iterdir()) == ["package.nw"]
    check_invariant(flavour, game, english, [out])

    installed, code = install(flavour, game)
    assert code == 0, installed[-400:]
    chinese = digest(manual / "package.nw")
    with immutable(manual):
        again, code = install(flavour, game)
        assert DONE not in again and code == 1, again[-400:]
        assert digest(manual / "package.nw") == chinese
        restore_refused_by_rename(flavour, game, chinese)
    check_invariant(flavour, game, english, [installed, again])


def players_own_files(flavour, tmpdir):
    """A player's temp (with saves in it), book.zip or archiver-named file
    (on Windows also a 7z.dll of another 7-Zip): the install stops before
    anything is deleted or written but the log's line that names the entry."""
    cases = [
        ("temp", CODE.TempFolderNotOurs),
        ("book.zip", CODE.BookArchiveNotOurs),
        (flavour.archiver, CODE.ArchiverNotOurs),
    ]
    if flavour.archiver_library:
        cases.append((flavour.archiver_library, CODE.ArchiverNotOurs))
    for name, expected in cases:
        game = make_game(tmpdir / name)
        if name == "temp":
            (game / "temp").mkdir()
            (game / "temp" / "save1.dat").write_bytes(b"a player's save")
        elif name == flavour.archiver:
            (game / name).write_bytes(archiver_bytes(flavour) + b"patched by the player")
        elif name == flavour.archiver_library:
            (game / name).write_bytes(b"MZ\x90\x00 the 7z.dll of the player's own 7-Zip")
        else:
            (game / name).write_bytes(b"PK\x03\x04 the player's own archive")
        before = snapshot(game)
        out, code = install(flavour, game)
        assert_error(flavour, out, code, expected)
        # Code 14's message follows the name of the file in the way.
        named = TEXT.kInTheGameFolder + name if expected == CODE.ArchiverNotOurs else ""
        assert out.endswith(INSTALL_PROMPT + named + ERROR_MESSAGES[expected] + PRESS_KEY_TO_EXIT), out[-300:]
        after = snapshot(game, leave_out=("orvel.log",))
        assert after == before, sorted(set(after) ^ set(before))
        log = (game / "orvel.log").read_bytes().decode(errors="replace").splitlines()
        assert len(log) == 1 and log[0].startswith(name + ": "), log
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


def manual_folder_not_the_players(flavour, tmpdir):
    """The player runs the installer under an account of their own, in a
    game folder of theirs whose TechnicalManual belongs to another account
    (read-only for them): the archiver cannot make its new package there,
    so the install stops with code 23, package.nw untouched."""
    game = make_game(tmpdir)
    shutil.chown(game, "nobody", "nogroup")
    manual = game / "TechnicalManual"
    before = {p.name: p.read_bytes() for p in manual.iterdir()}
    env = nobody_wine_prefix() if flavour.is_wine else None
    out, code = run_to_end(choose(flavour, game, "3", "Y", user="65534", env=env))
    assert_error(flavour, out, code, CODE.InstallFailedUnchanged)
    assert {p.name: p.read_bytes() for p in manual.iterdir()} == before
    check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


SCENARIOS = [
    ("damaged_backup_at_a_later_install", damaged_backup_at_a_later_install),
    ("backup_takes_no_room_on_a_full_disk", backup_takes_no_room_on_a_full_disk),
    # Wine loads a program from a noexec file system by reading it, so only
    # the native archiver can be kept from running this way.
    ("archiver_cannot_run", archiver_cannot_run, ["native"]),
    ("interrupted_add_sigint", interrupted_add_sigint),
    ("interrupted_add_sigkill", interrupted_add_sigkill),
    ("ctrl_c_during_the_add", ctrl_c_during_the_add),
    ("ctrl_c_while_the_add_is_stopped", ctrl_c_while_the_add_is_stopped),
    ("immutable_backup_at_restore", immutable_backup_at_restore),
    ("immutable_manual_folder", immutable_manual_folder),
    ("players_own_files", players_own_files),
    ("manual_folder_not_the_players", manual_folder_not_the_players),
]
