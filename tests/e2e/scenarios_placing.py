"""Putting a verified result in place: package.nw.new takes package.nw's
name by a rename, after package.nw has become package.nw.bak (by a second
name, a hard link, then a rename) where the install makes or renews the
backup.  package.nw is never opened for writing nor removed, and a run
killed anywhere in the placing is finished forward by the next one: the
result in package.nw, the English package in package.nw.bak.

The states a killed placing leaves are made by hand (both programs), and
made real by killing the native installer at each of its renames (strace's
fault injection); a trace of the native program's file calls shows what an
install does to package.nw, and what the archiver does."""

import contextlib
import os
import re
import shutil
import zipfile

from harness import TEXT, choose, expect_done, make_game, start_at_menu
from manual_faults import check_invariant, digest, install_problem, run_to_end
from scenarios_backup import RENEWED_INSTALL, newer_english_package
from scenarios_manual import (BOOK, ENGLISH_PACKAGE, FIRST_INSTALL, LATER_INSTALL, immutable, md5, restore)

FINISHED = TEXT.kInterruptedInstallFinished
NOT_FINISHED = TEXT.kPlacingNotFinished
PACKAGE = "TechnicalManual/package.nw"
NEW = PACKAGE + ".new"
PART = PACKAGE + ".bak.part"
BACKUP = PACKAGE + ".bak"


def translation(path, compression=zipfile.ZIP_DEFLATED):
    """The sample's English package with the pack's book in it, as an
    install makes it (or, stored, as another install might have)."""
    with zipfile.ZipFile(ENGLISH_PACKAGE) as english, zipfile.ZipFile(BOOK) as book, \
            zipfile.ZipFile(path, "w", compression) as package:
        names = set(book.namelist())
        for info in english.infolist():
            if info.filename not in names:
                package.writestr(info, english.read(info))
        for info in book.infolist():
            package.writestr(info, book.read(info))
    return path.read_bytes()


def manual_files(game):
    return sorted(p.name for p in (game / "TechnicalManual").iterdir())


def shown_before_menu(flavour, game):
    """What a run prints up to its menu; it is then ended there."""
    s = start_at_menu(flavour, game)
    shown = s.output()
    s.close_input()
    s.finish()
    return shown


# Each row: the state's name, its journal, and how it leaves TechnicalManual
# (besides package.nw.new, the result): what package.nw is ("english", the
# "result" already, an "earlier" translation, or None: missing), what
# package.nw.bak.part is (a second name of package.nw, "link", or the moved
# English package, "english"), and what package.nw.bak is ("link" to
# package.nw, or the "english" package).  `finished` says whether a rename
# is left for the next run to finish.
PLACING_STATES = [
    ("journal written", b"placing backup\n", "english", None, None, True),
    ("second name given", b"placing backup\n", "english", "link", None, True),
    ("moved on a drive without hard links", b"placing backup\n", None, "english", None, True),
    ("backup named", b"placing backup\n", "english", None, "link", True),
    ("result placed", b"placing backup\n", "result", None, "english", False),
    ("backup kept", b"placing\n", "earlier", None, "english", True),
]


def make_placing_state(game, journal, package, part, backup, result):
    manual = game / "TechnicalManual"
    english = ENGLISH_PACKAGE.read_bytes()
    contents = {"english": english, "result": result,
                "earlier": translation(game.parent / "earlier.nw", zipfile.ZIP_STORED)}
    (manual / "package.nw").unlink()
    if package:
        (manual / "package.nw").write_bytes(contents[package])
    for name, what in (("package.nw.bak.part", part), ("package.nw.bak", backup)):
        if what == "link":
            os.link(manual / "package.nw", manual / name)
        elif what:
            (manual / name).write_bytes(english)
    if package != "result":
        (manual / "package.nw.new").write_bytes(result)
    (game / "orvel.journal").write_bytes(journal)


def assert_placed(flavour, game, result, where):
    """The result is package.nw, the English package its backup (two files,
    not two names of one), nothing else is left, and the restore brings
    back the shipped English package."""
    manual = game / "TechnicalManual"
    assert manual_files(game) == ["package.nw", "package.nw.bak"], (where, manual_files(game))
    assert (manual / "package.nw").read_bytes() == result, f"{where}: package.nw is not the result"
    assert (manual / "package.nw.bak").read_bytes() == ENGLISH_PACKAGE.read_bytes(), f"{where}: backup"
    assert not os.path.samefile(manual / "package.nw", manual / "package.nw.bak"), where
    assert not (game / "orvel.journal").exists(), where


def killed_while_placing(state):
    """The scenario of one of PLACING_STATES: the next run finishes the
    renames before its menu and says so once (nothing, where none was
    left); the run after says nothing, and choice 4 brings back English."""
    name, journal, package, part, backup, finished = state

    def scenario(flavour, tmpdir):
        result = translation(tmpdir / "result.nw")
        game = make_game(tmpdir)
        make_placing_state(game, journal, package, part, backup, result)
        shown = shown_before_menu(flavour, game)
        where = f"{flavour.name}, {name}"
        assert shown.count(FINISHED) == (1 if finished else 0), f"{where}: {shown[-600:]!r}"
        assert NOT_FINISHED not in shown, f"{where}: {shown[-600:]!r}"
        assert_placed(flavour, game, result, where)
        again = shown_before_menu(flavour, game)
        assert FINISHED not in again and NOT_FINISHED not in again, f"{where}: {again[-400:]!r}"
        restore(flavour, game)
        assert md5(game / "TechnicalManual" / "package.nw") == md5(ENGLISH_PACKAGE), where
    return scenario


def placing_that_cannot_finish(flavour, tmpdir):
    """The placing's renames fail (TechnicalManual immutable: not even root
    may add, remove or rename entries there): the repair says so once, keeps
    the journal and every file, among them the only copy of the English
    package where it had been moved, and the menu's choice 1 goes through.
    Once the folder may change again, the next run finishes the placing."""
    result = translation(tmpdir / "result.nw")
    for name, journal, package, part, backup, _ in PLACING_STATES[:3]:
        game = make_game(tmpdir / name.replace(" ", "-"))
        manual = game / "TechnicalManual"
        make_placing_state(game, journal, package, part, backup, result)
        before = {p.name: p.read_bytes() for p in manual.iterdir()}
        where = f"{flavour.name}, {name}"
        with immutable(manual):
            s = choose(flavour, game, "1")
            expect_done(s)
            assert s.output().count(NOT_FINISHED) == 1, f"{where}: {s.output()[-600:]!r}"
            assert FINISHED not in s.output(), where
        assert {p.name: p.read_bytes() for p in manual.iterdir()} == before, where
        assert (game / "orvel.journal").read_bytes() == journal, where
        assert FINISHED in shown_before_menu(flavour, game), where
        assert_placed(flavour, game, result, where)


# ---- the native program, traced -----------------------------------------

def strace_killing_at(game, syscalls, path):
    """A wrapper that kills the process making the first of `syscalls` on
    `path` (relative to the game folder), whichever way it is named."""
    names = [path, "./" + path, str(game / path)]
    return ["strace", "-f", "-qq", "-o", "/dev/null", "-e", f"trace={syscalls}",
            "-e", f"inject={syscalls}:signal=SIGKILL"] + [arg for name in names for arg in ("-P", name)]


RENAMES = "rename,renameat,renameat2"
LINKS = "link,linkat"


def installer_killed_at_each_placing_step(flavour, tmpdir):
    """The installer is killed (SIGKILL) as it makes each rename of the
    placing of a first install: the second name of package.nw, its rename
    to the backup's name, the result's rename over package.nw.  package.nw
    is the English package then, and the result whole beside it; the next
    run finishes the placing and says so once, with the translation in
    package.nw and the English package in package.nw.bak."""
    for name, syscalls, path in (("second name", LINKS, PART), ("backup's name", RENAMES, PART),
                                 ("result's name", RENAMES, NEW)):
        game = make_game(tmpdir / name.replace(" ", "-").replace("'", ""))
        manual = game / "TechnicalManual"
        out, code = run_to_end(choose(flavour, game, "3", "Y", wrapper=strace_killing_at(game, syscalls, path)))
        where = f"{flavour.name}, killed at the {name}"
        assert code != 0 and TEXT.kDone not in out, f"{where}: exit {code}: {out[-400:]!r}"
        assert out.endswith(FIRST_INSTALL[:-len(TEXT.kCleaningUp)]), f"{where}: {out[-400:]!r}"
        # A process killed as it enters a call never makes it: the rename
        # is left for the next run.
        assert (game / "orvel.journal").read_bytes() == b"placing backup\n", where
        assert digest(manual / "package.nw") == digest(ENGLISH_PACKAGE), f"{where}: {manual_files(game)}"
        assert install_problem(manual / "package.nw.new") is None, f"{where}: {manual_files(game)}"
        shown = shown_before_menu(flavour, game)
        assert shown.count(FINISHED) == 1, f"{where}: {shown[-600:]!r}"
        assert install_problem(manual / "package.nw") is None, where
        assert (manual / "package.nw.bak").read_bytes() == ENGLISH_PACKAGE.read_bytes(), where
        assert manual_files(game) == ["package.nw", "package.nw.bak"], (where, manual_files(game))
        assert not (game / "orvel.journal").exists(), where
        check_invariant(flavour, game, digest(ENGLISH_PACKAGE), [out])


TRACED = "execve,clone,clone3,fork,vfork,open,openat,openat2,creat,truncate," \
         "rename,renameat,renameat2,link,linkat,unlink,unlinkat"
_CALL = re.compile(r"^(?P<pid>\d+) +(?P<call>\w+)\((?P<args>.*)\) += (?P<ret>-?\d+|\?)")
_PATH = re.compile(r'(?:(?:AT_FDCWD|-?\d+)<(?P<dir>[^>]*)>, )?"(?P<path>(?:[^"\\]|\\.)*)"')
WRITING = re.compile(r"\bO_(?:WRONLY|RDWR|TRUNC|CREAT)\b")


def traced_calls(log, cwd):
    """The calls in strace's `log` (-f -y -s 4096), each as (process id,
    call, its paths resolved against `cwd` or the folder it names, the
    arguments' text, the result); a call cut by another process's is joined
    again.  A thread's calls are its process's, by the clones that made it."""
    pending, process, found = {}, {}, []
    for line in log.read_text(errors="replace").splitlines():
        pid = line.split(" ", 1)[0]
        if line.endswith(" <unfinished ...>"):
            pending[pid] = line[:-len(" <unfinished ...>")]
            continue
        resumed = re.match(r"^\d+ +<\.\.\. \w+ resumed>(.*)$", line)
        if resumed:
            line = pending.pop(pid, "") + resumed.group(1)
        match = _CALL.match(line)
        if not match:
            continue
        tid, call, args, ret = int(match["pid"]), match["call"], match["args"], match["ret"]
        if call in ("clone", "clone3", "fork", "vfork") and ret.isdigit():
            # A thread's first calls may come before its clone returns.
            if "CLONE_THREAD" in args:
                process[int(ret)] = tid
            continue
        paths = [os.path.normpath(os.path.join(named["dir"] or str(cwd), named["path"]))
                 for named in _PATH.finditer(args)]
        found.append((tid, call, paths, args, ret))

    def process_of(tid):
        while tid in process:
            tid = process[tid]
        return tid
    return [(process_of(tid), call, paths, args, ret) for tid, call, paths, args, ret in found]


def check_trace(log, game, where):
    """Nothing opens package.nw for writing, truncates it, removes it or
    renames it away; exactly one call puts a file onto its name: the
    installer's own rename of package.nw.new."""
    calls = traced_calls(log, game)
    installer = calls[0][0]
    package, new = str(game / PACKAGE), str(game / NEW)
    onto = []
    for pid, call, paths, args, ret in calls:
        if not paths or ret == "?" or ret.startswith("-"):
            continue
        if call in ("open", "openat", "openat2", "creat", "truncate") and paths[0] == package:
            assert call not in ("creat", "truncate") and not WRITING.search(args), \
                f"{where}: process {pid} opened package.nw to write: {call}({args})"
        if call in ("unlink", "unlinkat") and paths[0] == package:
            raise AssertionError(f"{where}: process {pid} removed package.nw: {call}({args})")
        if call.startswith("rename") and paths[0] == package:
            raise AssertionError(f"{where}: process {pid} renamed package.nw away: {call}({args})")
        if (call.startswith("rename") or call.startswith("link")) and paths[-1] == package:
            onto.append((pid, call, paths[0]))
    assert len(onto) == 1 and onto[0][0] == installer and onto[0][2] == new, \
        f"{where}: the calls that put a file onto package.nw: {onto} (the installer is {installer})"


def traced(game):
    """A wrapper that traces the file calls of the program and of every
    process it starts into the game folder's parent."""
    log = game.parent / "trace.log"
    return log, ["strace", "-f", "-qq", "-y", "-s", "4096", "-o", str(log), "-e", f"trace={TRACED}"]


def install_traced_never_writes_the_package(flavour, tmpdir):
    """A first install, a reinstall over its result, and an install after a
    game update (the backup renewed), each traced: the archiver only reads
    package.nw, and package.nw takes the result by the installer's one
    rename, never missing meanwhile."""
    game = make_game(tmpdir)
    manual = game / "TechnicalManual"
    newer = newer_english_package(tmpdir / "packages")
    for name, update, lines in (("first install", None, FIRST_INSTALL), ("reinstall", None, LATER_INSTALL),
                                ("install after a game update", newer, RENEWED_INSTALL)):
        if update:
            shutil.copyfile(update, manual / "package.nw")
        log, wrapper = traced(game)
        with contextlib.suppress(FileNotFoundError):
            log.unlink()
        assert expect_done(choose(flavour, game, "3", "Y", wrapper=wrapper)) == lines, name
        check_trace(log, game, f"{flavour.name}, {name}")
        assert install_problem(manual / "package.nw") is None, name
    assert (manual / "package.nw.bak").read_bytes() == newer.read_bytes()


SCENARIOS = [
    # One scenario for each state, so that they run side by side.
    *((f"killed_while_placing/{state[0].replace(' ', '_')}", killed_while_placing(state)) for state in PLACING_STATES),
    ("placing_that_cannot_finish", placing_that_cannot_finish),
    # Under Wine the renames are made by Wine's server, not by the
    # installer's process: they can be neither cut off nor traced there.
    ("installer_killed_at_each_placing_step", installer_killed_at_each_placing_step, ["native"]),
    ("install_traced_never_writes_the_package", install_traced_never_writes_the_package, ["native"]),
]
