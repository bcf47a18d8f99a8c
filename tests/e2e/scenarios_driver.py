"""The screens, the menu loop and the ways a run ends."""

import fcntl
import os
import pty
import select
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import threading
import time

from harness import (CODE, DONE, ERROR_MESSAGES, INVALID_CHOICE, MENU_PROMPT, PRESS_KEY_TO_EXIT, RESOURCES, TEXT,
                     make_game, process_state, start_at_menu)
from scenarios_status import run_script, status_before_menu, without_music_line

NOTICE = TEXT.kMemorialNotice


def test_screen(status):
    return TEXT.kTestModeNotice + status + TEXT.kTestMenu


def banner_on_screen():
    art = (RESOURCES / "banner.txt").read_bytes()
    shown = bytes(b for i, b in enumerate(art) if (i // 121) % 3 == 0)
    assert len(shown) == 2299, len(shown)
    return shown.decode("ascii")


def normal_screen(status):
    return (banner_on_screen() + "\n"
            + "\n\t\t\t\t" + TEXT.kTitlePrefix + TEXT.kVersion + "\n\n"
            + TEXT.kCredits
            + "\n"
            + TEXT.kThanks
            + "\n"
            + status
            + TEXT.kMenu
            + MENU_PROMPT)


def told_status(flavour, game, session, name=None):
    """The status lines that `session` shows before its menu, held to what
    --status tells of the same folder: a script plays no music, so only the
    music's line may stand beyond it."""
    shown = status_before_menu(session)
    told = run_script(flavour, game, "--status", name=name)
    assert told == (0, without_music_line(shown)), f"{flavour.name}: shown {shown!r}, told {told!r}"
    return shown


def assert_quiet_end(s):
    """End of input at the menu: the run ends at once, quietly, code 0."""
    s.close_input()
    code, _, err = s.finish(timeout=30)
    assert code == 0, code
    assert s.rest() == "", repr(s.rest())
    assert err == "", repr(err)


def invalid_choices_and_blank_lines(flavour, tmpdir):
    game = make_game(tmpdir)
    s = start_at_menu(flavour, game)
    assert s.output() == NOTICE + normal_screen(told_status(flavour, game, s)), "the start screen differs"
    for line in ("5", "0", "a", "#"):
        s.type(line)
        assert s.wait_for(INVALID_CHOICE) == ""
    # Lines of white space print nothing; the next real answer counts once.
    s.type("   ")
    s.type("\t")
    time.sleep(1.0)
    assert s.rest() == ""
    s.type("9")
    assert s.wait_for(INVALID_CHOICE) == ""
    time.sleep(0.5)
    assert s.rest() == ""
    assert_quiet_end(s)


def test_mode_screen_refuses_restores(flavour, tmpdir):
    game = make_game(tmpdir)
    (game / "orveltest").mkdir()
    s = start_at_menu(flavour, game)
    assert s.output() == NOTICE + test_screen(told_status(flavour, game, s))
    for line in ("2", "4", "5"):
        s.type(line)
        assert s.wait_for(INVALID_CHOICE) == ""
    assert_quiet_end(s)


def test_mode_by_a_file(flavour, tmpdir):
    game = make_game(tmpdir)
    (game / "orveltest").write_bytes(b"")
    s = start_at_menu(flavour, game)
    assert s.output() == NOTICE + test_screen(told_status(flavour, game, s))
    s.type("2")
    s.wait_for(INVALID_CHOICE)
    assert_quiet_end(s)


def end_of_input_at_menu(flavour, tmpdir):
    s = start_at_menu(flavour, make_game(tmpdir))
    assert_quiet_end(s)


def wrap_program(flavour, game, command):
    """Puts in `game`, under the native program's name, a shell `command`
    that ends by running ./orvel-installer.real (the program itself, copied
    under that name), so that a run started there runs exactly as shipped
    in the setting that `command` makes."""
    shutil.copy2(flavour.program, game / "orvel-installer.real")
    script = game / flavour.exe_name
    script.write_text(f"#!/bin/sh\nexec {command}\n")
    script.chmod(0o755)


def without_locales(argv):
    """`argv` run in a private mount namespace in which no locale is
    installed: every compiled locale of this glibc lives under
    /usr/lib/locale, C.UTF-8 included (this glibc does not build it in)."""
    return ["unshare", "-m", "sh", "-c", 'mount -t tmpfs none /usr/lib/locale && exec "$0" "$@"'] + argv


LOCALE_PROBE = """
import locale, sys
for name in ("C.UTF-8", "C.utf8", "en_US.UTF-8"):
    try:
        locale.setlocale(locale.LC_CTYPE, name)
        sys.exit(name + " is installed")
    except locale.Error:
        pass
"""


def chinese_without_any_installed_locale(flavour, tmpdir):
    """The screens are UTF-8 whatever locales the system has installed."""
    probe = subprocess.run(without_locales(["python3", "-c", LOCALE_PROBE]), capture_output=True, text=True,
                           timeout=60)
    assert probe.returncode == 0, f"the namespace still has a UTF-8 locale: {probe.stderr!r}"
    game = make_game(tmpdir, manual=False)
    wrap_program(flavour, game, shlex.join(without_locales(["./orvel-installer.real"])))
    s = start_at_menu(flavour, game)
    shown = told_status(flavour, game, s, name="orvel-installer.real")
    assert s.output() == NOTICE + normal_screen(shown), "the start screen differs"
    s.type("5")
    assert s.wait_for(INVALID_CHOICE) == ""
    s.type("2")
    assert TEXT.kSegmentLengthFound in s.wait_for(DONE, timeout=120)
    code, _, err = s.press_key_and_finish()
    assert code == 0 and err == "", (code, err)


class TerminalRun:
    """The native program on a pseudo-terminal of its own, which is its
    controlling terminal with the program in the foreground, as in a
    terminal window: a typed Ctrl-C reaches it as SIGINT."""

    def __init__(self, flavour, game, size=None):
        self.master, self.slave = pty.openpty()
        if size:  # (columns, rows); a new pseudo-terminal says 0x0
            fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", size[1], size[0], 0, 0))
        self.settings = termios.tcgetattr(self.slave)
        shutil.copy2(flavour.program, game / flavour.exe_name)
        self.proc = subprocess.Popen(["setsid", "--ctty", str(game / flavour.exe_name)], cwd=game,
                                     stdin=self.slave, stdout=self.slave, stderr=self.slave)
        self._out = bytearray()
        self._lock = threading.Lock()
        self._cursor = 0
        self._closed = False
        self._reader = threading.Thread(target=self._pump, daemon=True)
        self._reader.start()

    def _pump(self):
        while not self._closed:
            if not select.select([self.master], [], [], 0.1)[0]:
                continue
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return
            with self._lock:
                self._out.extend(chunk)

    def wait_for(self, text, timeout=90):
        deadline = time.monotonic() + timeout
        ended = False
        while time.monotonic() < deadline:
            with self._lock:
                out = self._out.decode("utf-8", errors="replace").replace("\r\n", "\n")
            at = out.find(text, self._cursor)
            if at >= 0:
                self._cursor = at + len(text)
                return
            if ended:
                raise AssertionError(f"the program ended (code {self.proc.returncode}) without printing {text!r}; "
                                     f"output: {out[self._cursor:][-400:]!r}")
            # Looked at before the next read, so that its last words are read.
            ended = self.proc.poll() is not None
            time.sleep(0.05)
        raise AssertionError(f"timed out waiting for {text!r}; output: {out[self._cursor:][-400:]!r}")

    def type(self, data):
        os.write(self.master, data)

    def local_modes(self):
        return termios.tcgetattr(self.slave)[3]

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self._closed = True
        self._reader.join(5)
        os.close(self.master)
        os.close(self.slave)


def terminal_restored_when_ended_by_a_signal(flavour, tmpdir):
    """The key wait turns echo and line editing off; a Ctrl-C or a kill
    during the wait still leaves the terminal as the program found it (a
    shell such as dash does not restore it), and the program still ends by
    that signal."""
    cases = [
        # choice, the game folder, the key wait, how the signal comes
        ("1", {}, DONE, "typed Ctrl-C", signal.SIGINT),
        ("2", {"velmarra": False}, ERROR_MESSAGES[CODE.GameFileAccessFailed] + PRESS_KEY_TO_EXIT, "kill",
         signal.SIGTERM),
    ]
    for number, (choice, folders, wait, how, sig) in enumerate(cases):
        game = make_game(tmpdir, manual=False, name=f"game{number}", **folders)
        run = TerminalRun(flavour, game)
        try:
            run.wait_for(MENU_PROMPT)
            run.type(choice.encode() + b"\n")
            run.wait_for(wait, timeout=120)
            deadline = time.monotonic() + 10
            while run.local_modes() & termios.ICANON:
                assert time.monotonic() < deadline, "the key wait never left line editing"
                time.sleep(0.05)
            assert not run.local_modes() & termios.ECHO, "the key wait echoes"
            if how == "typed Ctrl-C":
                run.type(b"\x03")
            else:
                run.proc.send_signal(sig)
            try:
                run.proc.wait(30)
            except subprocess.TimeoutExpired:
                raise AssertionError(f"{how}: still running 30 s later\n{process_state(run.proc.pid)}")
            assert run.proc.returncode == -sig, f"{how}: exit status {run.proc.returncode}"
            modes = run.local_modes()
            assert modes & termios.ECHO and modes & termios.ICANON, f"{how}: echo or line editing left off"
            assert termios.tcgetattr(run.slave) == run.settings, f"{how}: the terminal's settings differ"
        finally:
            run.close()


SCENARIOS = [
    ("invalid_choices_and_blank_lines", invalid_choices_and_blank_lines),
    ("test_mode_screen_refuses_restores", test_mode_screen_refuses_restores),
    ("test_mode_by_a_file", test_mode_by_a_file),
    ("end_of_input_at_menu", end_of_input_at_menu),
    ("chinese_without_any_installed_locale", chinese_without_any_installed_locale, ["native"]),
    ("terminal_restored_when_ended_by_a_signal", terminal_restored_when_ended_by_a_signal, ["native"]),
]
