"""No process of the installer's outlives it: the installer alone is ended
(SIGTERM or SIGKILL, as a task manager's "end task" or a desktop's "force
quit" does) while its archiver adds the book, or while the program waits
for the last key, and nothing it started goes on working in the game
folder.  A run started at once after such a kill must say what is true of
package.nw, and it stays true."""

import os
import signal
import subprocess
import struct
import time
import zipfile

from harness import DONE, PRESS_KEY_TO_EXIT, TEXT, Session, choose, make_game, start_at_menu
from manual_faults import (check_invariant, digest, game_with_package, install_problem, large_package,
                           new_package_begun, start_install)
from scenarios_manual import BOOK
from scenarios_safety import ArchiverStop, processes_in

FINISHED = TEXT.kInterruptedInstallFinished


def installer_pid(flavour, s, game):
    """The installer's own process: the one the session started, which Wine
    (and qemu on the emulated path) becomes; else the only Windows program
    of that name in the game folder."""
    if not flavour.is_wine:
        return s.proc.pid
    deadline = time.monotonic() + 60
    while True:
        found = processes_in(game, flavour.exe_name)
        if s.proc.pid in found:
            return s.proc.pid
        if len(found) == 1:
            return found[0]
        assert time.monotonic() < deadline, f"{flavour.name}: installer process not found: {found}"
        time.sleep(0.1)


def kill_installer(flavour, s, game, signum):
    """Ends the installer alone with `signum` and waits for the session's end."""
    os.kill(installer_pid(flavour, s, game), signum)
    try:
        s.proc.wait(60)
    except subprocess.TimeoutExpired:
        raise AssertionError(f"{flavour.name}: still running 60 s after signal {signum}")


def ours_left(game, name, within):
    """The processes whose command line holds `name` still working in `game`
    after `within` seconds at most; empty as soon as there are none."""
    deadline = time.monotonic() + within
    while True:
        left = processes_in(game, name)
        if not left or time.monotonic() > deadline:
            return left
        time.sleep(0.1)


def wait_while_running(s, ready, what, timeout, pause):
    """Waits until `ready()`, the session's program still running."""
    deadline = time.monotonic() + timeout
    while not ready():
        assert s.proc.poll() is None, f"{s.flavour.name}: ended before {what}: {s.output()[-300:]!r}"
        assert time.monotonic() < deadline, f"{what} never came"
        time.sleep(pause)


def killed_during_the_add(flavour, tmpdir, signals):
    """For each signal of `signals`: an install is ended while the archiver
    writes its new package, and a new run starts at once.  What it said
    must hold, also seconds later (an archiver left running would go on
    writing beside it): that it finished the install's placing means a
    whole install with the English backup; nothing said means package.nw
    as the killed run found it.  No archiver of ours is left."""
    package, english = large_package(300)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    for n, signum in enumerate(signals):
        found = digest(manual / "package.nw")
        s = start_install(flavour, game)
        wait_while_running(s, lambda: new_package_begun(manual), "the new package", 300, 0.002)
        kill_installer(flavour, s, game, signum)
        where = f"{flavour.name}, kill {n + 1} ({signal.Signals(signum).name})"
        left = ours_left(game, "7za", 1)
        assert not left, f"{where}: the archiver outlived the installer: {left}"
        assert DONE not in s.output()
        after = start_at_menu(flavour, game)
        said = after.output()
        after.close_input()
        after.finish()
        time.sleep(2)  # what the new run said must still hold
        assert (manual / "package.nw").exists(), f"{where}: package.nw is gone; the new run said {said!r}"
        if FINISHED in said:
            problem = install_problem(manual / "package.nw")
            assert problem is None, f"{where}: {problem}; the new run said {said!r}"
            assert digest(manual / "package.nw.bak") == english, f"{where}: the backup is not English"
        else:
            assert digest(manual / "package.nw") == found, \
                f"{where}: the new run said nothing, but package.nw changed: {sorted(os.listdir(manual))}"
        assert not (manual / "package.nw.new").exists(), f"{where}: {sorted(os.listdir(manual))}"
        assert not (game / "orvel.journal").exists(), f"{where}: the journal stayed"
    check_invariant(flavour, game, english, [])


def killed_during_the_add_native(flavour, tmpdir):
    killed_during_the_add(flavour, tmpdir, [signal.SIGTERM, signal.SIGKILL] * 3)


def killed_during_the_add_wine(flavour, tmpdir):
    # Each run under Wine takes long where it is emulated: one of each.
    killed_during_the_add(flavour, tmpdir, [signal.SIGTERM, signal.SIGKILL])


def killed_as_the_add_begins(flavour, tmpdir):
    """The archiver is held stopped as its add begins, and let go just as
    the installer is killed, so that it is running when the installer
    ends (a process left stopped when its parent ends would be ended by
    the kernel, which would hide a missing kill).  It must end with the
    installer, long before it could finish the new package of a large
    one: package.nw.new is left cut short or not at all, never whole;
    package.nw is as it was, with no backup."""
    package, english = large_package(300)
    game = game_with_package(flavour, tmpdir, package)
    manual = game / "TechnicalManual"
    s = choose(flavour, game, "3", to_question=True)
    stop = ArchiverStop(game, "a", "package.nw", 300, s.proc.pid)
    s.type("Y")
    archiver = stop.pid()
    assert archiver, f"{flavour.name}: the archiver's add never came: {s.output()[-300:]!r}"
    os.kill(archiver, signal.SIGCONT)
    kill_installer(flavour, s, game, signal.SIGKILL)
    left = ours_left(game, "7za", 60)
    assert not left, f"{flavour.name}: the archiver's add outlived the installer: {left}"
    new = manual / "package.nw.new"
    assert not new.exists() or not zipfile.is_zipfile(new), \
        f"{flavour.name}: the archiver finished its new package after the installer was killed"
    assert digest(manual / "package.nw") == english
    assert not (manual / "package.nw.bak").exists()


def killed_at_the_last_key(flavour, tmpdir):
    """The installer is killed while it waits for the last key after choice
    1: nothing it started (a command interpreter for the wait) is left."""
    game = make_game(tmpdir)
    s = choose(flavour, game, "1")
    s.wait_for(DONE, timeout=300)
    time.sleep(1)  # the wait has begun
    kill_installer(flavour, s, game, signal.SIGKILL)
    left = ours_left(game, "cmd", 10)
    assert not left, f"{flavour.name}: left running after the installer: {left}"


def marked_encrypted(book):
    """The bytes of `book` with every entry marked as encrypted (ZipCrypto's
    flag in the local and the central header): the archiver then needs a
    password for each."""
    data = bytearray(book.read_bytes())
    with zipfile.ZipFile(book) as archive:
        for info in archive.infolist():
            data[info.header_offset + 6] |= 1
    end = data.rindex(b"PK\x05\x06")
    count, = struct.unpack_from("<H", data, end + 10)
    at, = struct.unpack_from("<I", data, end + 16)
    for _ in range(count):
        data[at + 8] |= 1
        name, extra, comment = struct.unpack_from("<HHH", data, at + 28)
        at += 46 + name + extra + comment
    return bytes(data)


def encrypted_book_ends_at_once(flavour, tmpdir):
    """A tester's book.zip whose entries need a password: the archiver must
    not wait for one on the player's console (the program's input stays
    open here, as a console's does), the run ends with an error soon, and no
    question of the archiver's reaches the screen."""
    game = make_game(tmpdir)
    (game / "orveltest").mkdir()
    (game / "orveltest" / "book.zip").write_bytes(marked_encrypted(BOOK))
    s = choose(flavour, game, "3")
    s.wait_for(PRESS_KEY_TO_EXIT, timeout=120)
    code, out, err = s.press_key_and_finish()
    assert code == 1 and DONE not in out, f"{flavour.name}: {code} {out[-400:]!r}"
    assert "password" not in (out + err).lower(), f"{flavour.name}: the archiver asked: {out[-400:]!r}"


def killed_as_its_first_interpreter_starts(flavour, tmpdir):
    """The Windows program is killed the moment its first cmd.exe (the
    screen's clearing after the notice) appears: that cmd.exe goes too."""
    game = make_game(tmpdir)
    s = Session(flavour, game)
    wait_while_running(s, lambda: processes_in(game, "cmd"), "the first cmd.exe", 120, 0.005)
    kill_installer(flavour, s, game, signal.SIGKILL)
    left = ours_left(game, "cmd", 20)
    assert not left, f"{flavour.name}: left running after the installer: {left}"


SCENARIOS = [
    ("killed_during_the_add", killed_during_the_add_native, ["native"]),
    ("killed_during_the_add", killed_during_the_add_wine, ["wine"]),
    ("killed_as_the_add_begins", killed_as_the_add_begins),
    ("killed_at_the_last_key", killed_at_the_last_key, ["wine"]),
    ("encrypted_book_ends_at_once", encrypted_book_ends_at_once),
    ("killed_as_its_first_interpreter_starts", killed_as_its_first_interpreter_starts, ["wine"]),
]
