"""The native program's guard, which starts each archiver run and ends it
with the installer, is ended alone, as a task manager's "end" of every
process that it takes for the installer's would end it: the installer must
then end the archiver itself, and speak only once nothing of the run is
left, with a message that is true of package.nw."""

import contextlib
import os
import signal
import time
import zipfile
from pathlib import Path

from harness import CODE, DONE, ERROR_MESSAGES, PRESS_KEY_TO_EXIT, make_game
from manual_faults import check_invariant, digest, install_problem, start_install
from scenarios_manual import ADDING
from scenarios_procs import wait_while_running
from scenarios_safety import ArchiverStop, processes_in

GUARD_NAME = "orvel-guard"
# What the program says after an interrupted add, when it is true: the
# manual not changed (the add writes only a new file beside it).
ENGLISH_AGAIN = (CODE.OperationInterrupted,)


def stat_of(pid):
    """(name, state, parent) of a process; None once it is gone."""
    try:
        stat = Path(f"/proc/{pid}/stat").read_text()
    except OSError:
        return None
    rest = stat[stat.rindex(")") + 2:].split()
    return stat[stat.index("(") + 1:stat.rindex(")")], rest[0], int(rest[1])


def running(pid):
    """Whether the process still runs: neither gone nor ended (a zombie)."""
    stat = stat_of(pid)
    return stat is not None and stat[1] != "Z"


def children_of(parent, name=None):
    """The running children of `parent` (by `name` where one is given)."""
    return [int(entry) for entry in os.listdir("/proc") if entry.isdigit() and running(entry)
            and (stat := stat_of(entry)) and stat[2] == parent and name in (None, stat[0])]


def whole_zip_problem(package):
    """None when `package` is a ZIP archive whose entries all read back."""
    try:
        with zipfile.ZipFile(package) as archive:
            bad = archive.testzip()
            return None if bad is None else f"entry {bad} is damaged"
    except (zipfile.BadZipFile, OSError) as error:
        return f"not a ZIP archive: {error}"


def ours_in(flavour, game):
    """The archivers, their shells and the guards working in `game`."""
    return processes_in(game, flavour.archiver) + processes_in(game, GUARD_NAME)


def end(pids):
    """Kills what a failed run left, so that it does not outlive the test."""
    for pid in pids:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGKILL)


def kill_the_guard_alone(guard, archiver):
    """SIGKILLs the guard while the archiver runs, and holds the archiver
    stopped again once the guard is gone, so that it cannot finish by
    itself meanwhile.  Not stopped across the guard's end: the kernel hangs
    up (SIGHUP, then SIGCONT) a process group that a parent's end leaves
    with a stopped process, and would end the archiver in the installer's
    place."""
    os.kill(archiver, signal.SIGCONT)
    os.kill(guard, signal.SIGKILL)
    deadline = time.monotonic() + 60
    while running(guard):
        assert time.monotonic() < deadline, "the guard outlived its SIGKILL"
        time.sleep(0.001)
    with contextlib.suppress(ProcessLookupError):
        os.kill(archiver, signal.SIGSTOP)


def guard_killed_during_the_add(flavour, tmpdir):
    """The archiver is held stopped in its add (whichever file it writes);
    the guard alone is killed.  The first thing the installer prints after
    the add's line must come once that archiver and its shell have ended;
    what it says must be true (an interruption leaves the English package, a
    完成！ a whole install), and once it has ended, nothing of it runs in the
    game folder."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    english = digest(manual / "package.nw")
    stop = ArchiverStop(game, "a", "", 300)
    s = start_install(flavour, game)
    add = []
    try:
        archiver = stop.pid()
        assert archiver, f"{flavour.name}: the archiver's add never came: {s.output()[-300:]!r}"
        s.wait_for(ADDING, timeout=60)
        guards = children_of(s.proc.pid, GUARD_NAME)
        assert len(guards) == 1, f"{flavour.name}: no single child of the installer named {GUARD_NAME}: {guards}"
        add = children_of(guards[0]) + [archiver]  # the shell, which leads the run's group, and the archiver
        heard = len(s.output())
        kill_the_guard_alone(guards[0], archiver)
        wait_while_running(s, lambda: len(s.output()) > heard, "a word after the guard's end", 120, 0.002)
        left = [pid for pid in add if running(pid)]
        assert not left, f"{flavour.name}: the installer spoke while the add ran: {left}; " \
                         f"it said {s.output()[heard:]!r}"
        code, out, _ = s.press_key_and_finish()
    except BaseException:
        end(add + ours_in(flavour, game))
        raise
    said = out[heard:]
    left = ours_in(flavour, game)
    end(left)
    assert not left, f"{flavour.name}: left running after the installer: {left}"
    problem = whole_zip_problem(manual / "package.nw")
    assert problem is None, f"{flavour.name}: package.nw: {problem}; the installer said {said!r}"
    if DONE in said:
        assert code == 0 and install_problem(manual / "package.nw") is None, \
            f"{flavour.name}: said 完成！ of an install that is not whole"
    else:
        assert code == 1 and any(ERROR_MESSAGES[c] + PRESS_KEY_TO_EXIT in said for c in ENGLISH_AGAIN), \
            f"{flavour.name}: not the message of an interruption (exit {code}): {said!r}"
        assert digest(manual / "package.nw") == english, \
            f"{flavour.name}: said the manual is English, but package.nw is not: {said!r}"
    check_invariant(flavour, game, english, [out])


SCENARIOS = [
    ("guard_killed_during_the_add", guard_killed_during_the_add, ["native"]),
]
