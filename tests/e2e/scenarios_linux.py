"""The native program as Linux and Steam Deck players start it: from the
folder above the game's, from a file manager that gives it no terminal (its
standard input /dev/null or closed), and in a terminal whose scrollback it
must leave alone.  Terminal emulators are stood in for by scripts of the
same names that note how they were called and then run the program."""

import os
import re
import shlex
import subprocess
import time
import unicodedata

from harness import (CODE, DONE, INVALID_CHOICE, MENU_PROMPT, Session, choose, expect_done, expect_error,
                     make_game, start_at_menu)
from scenarios_driver import TerminalRun
from scenarios_gametext import ASSETS, CHINESE, assert_written, converted
from scenarios_manual import assert_english, assert_installed

NATIVE_ONLY = ["native"]


def terminal_needed(program):
    program = shlex.quote(program)
    return ("汉化包安装程序需要在终端窗口中运行，但未能打开终端。请打开一个终端，在其中运行：\n  " + program
            + "\nThe installer needs a terminal window and could not open one. Open a terminal and run:\n  "
            + program + "\n")


def game_above(tmpdir, **folders):
    """A game folder named as the game names it, inside a folder of its own."""
    parent = tmpdir / "games"
    return parent, make_game(parent, name="Velmarra", **folders)


# --- started outside the game folder ----------------------------------------

def started_from_the_folder_above(flavour, tmpdir):
    """./Velmarra/orvel-installer typed in the folder above works on the game
    beside the program, the manual's scratch files and log included, and
    leaves the folder it was started from as it was."""
    for choice in ("1", "3"):
        parent, game = game_above(tmpdir / choice)
        data_file = game / "Velmarra_Data" / ASSETS
        original = data_file.read_bytes()
        # The sample package is not the shipped one: choice 3 asks.
        expect_done(choose(flavour, game, choice, "Y" if choice == "3" else None, start_in=parent))
        if choice == "1":
            assert_written(original, data_file.read_bytes(), converted(CHINESE))
        else:
            assert_installed(flavour, game)
        assert sorted(os.listdir(parent)) == ["Velmarra"], os.listdir(parent)
        assert not (game / "orvel.lock").exists()


def a_current_folder_with_a_game_folder_wins(flavour, tmpdir):
    """The program's own folder is taken only when the current folder holds
    none of Velmarra_Data, Data and TechnicalManual."""
    cases = [
        # folders of the current folder, the data folder that choice 1 writes there (None: code 2)
        ({"velmarra": True, "manual": False}, "Velmarra_Data"),
        ({"velmarra": False, "data": True, "manual": False}, "Data"),
        ({"velmarra": False, "manual": True}, None),
    ]
    for number, (folders, written) in enumerate(cases):
        _, own = game_above(tmpdir / f"own{number}")
        current = make_game(tmpdir, name=f"current{number}", **folders)
        own_original = (own / "Velmarra_Data" / ASSETS).read_bytes()
        s = choose(flavour, own, "1", start_in=current)
        if written is None:
            expect_error(s, CODE.GameFileAccessFailed)
        else:
            original = (current / written / ASSETS).read_bytes()
            expect_done(s)
            assert_written(original, (current / written / ASSETS).read_bytes(), converted(CHINESE))
        assert (own / "Velmarra_Data" / ASSETS).read_bytes() == own_original, f"{folders}: own game changed"


def no_game_folder_anywhere(flavour, tmpdir):
    """Neither folder holds the game: code 2 where the program was started."""
    _, own = game_above(tmpdir, velmarra=False, manual=False)
    current = tmpdir / "elsewhere"
    current.mkdir()
    expect_error(choose(flavour, own, "1", start_in=current), CODE.GameFileAccessFailed)


def windows_program_works_where_it_is_started(flavour, tmpdir):
    """The Windows program keeps to the folder it was started in (a
    double-click starts it in its own): from the folder above, code 2."""
    parent, game = game_above(tmpdir, manual=False)
    original = (game / "Velmarra_Data" / ASSETS).read_bytes()
    expect_error(choose(flavour, game, "1", start_in=parent), CODE.GameFileAccessFailed)
    assert (game / "Velmarra_Data" / ASSETS).read_bytes() == original


def game_below_a_folder_named_in_gbk(flavour, tmpdir):
    """A parent folder named in GBK, not UTF-8, where the archiver the
    program once carried failed on every archive: choices 3 and 4 work
    there, read back with zipfile."""
    parent = tmpdir / os.fsdecode("星门".encode("gbk"))
    parent.mkdir()
    game = make_game(parent)
    expect_done(choose(flavour, game, "3", "Y"))
    assert_installed(flavour, game)
    expect_done(choose(flavour, game, "4", "Y"))
    assert_english(flavour, game)


# --- started without a terminal ---------------------------------------------

class FakeEmulators:
    """A folder that is the whole PATH: stand-ins for terminal emulators
    named `names`.  Each call is noted in `calls` (its working folder, then
    its arguments); the stand-in then runs its last argument, the program,
    with standard input from `answers` (a FIFO the test writes into), or
    from /dev/null when `gives_terminal` is false."""

    def __init__(self, tmpdir, names, gives_terminal=True, failing=()):
        self.folder = tmpdir / "bin"
        self.folder.mkdir()
        self.calls_file = tmpdir / "calls"
        self.calls_file.write_text("")
        self.answers = tmpdir / "answers"
        os.mkfifo(self.answers)
        source = self.answers if gives_terminal else "/dev/null"
        # Shell built-ins only: the PATH holds nothing else.
        script = ("#!/bin/sh\n"
                  f"{{ pwd; printf '%s\\n' \"$@\"; echo ==; }} >> '{self.calls_file}'\n"
                  "for last; do :; done\n"
                  f"exec \"$last\" < '{source}'\n")
        # One that is there and fails before it runs anything, as an
        # emulator does that cannot reach the display.
        broken = ("#!/bin/sh\n"
                  f"{{ pwd; printf '%s\\n' \"$@\"; echo ==; }} >> '{self.calls_file}'\n"
                  "exit 1\n")
        for name in names:
            (self.folder / name).write_text(broken if name in failing else script)
            (self.folder / name).chmod(0o755)

    def env(self, display="DISPLAY"):
        """No display variable but `display` (None: none at all)."""
        env = {"PATH": str(self.folder), "DISPLAY": "", "WAYLAND_DISPLAY": ""}
        if display:
            env[display] = ":99" if display == "DISPLAY" else "wayland-9"
        return env

    def calls(self):
        """Each call as (working folder, arguments)."""
        records = [r.strip("\n").split("\n") for r in self.calls_file.read_text().split("==\n") if r.strip()]
        return [(r[0], r[1:]) for r in records]


def emulator_arguments(name, program, folder):
    """How the program calls each emulator: with room for the banner, 123
    columns and 40 rows, in the emulator's own words.  The desktop's choice
    that leads to no emulator known by name gets only what every
    x-terminal-emulator takes."""
    return {
        "x-terminal-emulator": ["-e", program],
        "konsole": ["--workdir", folder, "-p", "TerminalColumns=123", "-p", "TerminalRows=40", "-e", program],
        "gnome-terminal": [f"--working-directory={folder}", "--geometry=123x40", "--", program],
        "xterm": ["-geometry", "123x40", "-e", program],
    }[name]


def reopened_in_a_terminal_emulator(flavour, tmpdir):
    """Each emulator the program knows is found on its own and called in its
    own way; the program then runs in it as from a terminal.  Started from
    the folder above with the input closed, as a file manager may start it,
    the emulator is started in the game folder.  One that is there but
    fails to start is passed over for the next."""
    cases = [
        # the emulators there are ("!": fails to start), the display, standard input, started from above
        (["x-terminal-emulator"], "DISPLAY", subprocess.DEVNULL, True),
        (["konsole"], "WAYLAND_DISPLAY", subprocess.DEVNULL, False),
        (["gnome-terminal"], "DISPLAY", "closed", True),
        (["xterm"], "DISPLAY", "closed", False),
        (["x-terminal-emulator!", "xterm"], "DISPLAY", subprocess.DEVNULL, False),
    ]
    for names, display, stdin, from_above in cases:
        case = tmpdir / "-".join(names).replace("!", "")
        parent, game = game_above(case, manual=False)
        plain = [n.rstrip("!") for n in names]
        emulators = FakeEmulators(case, plain, failing=[n.rstrip("!") for n in names if n.endswith("!")])
        answers = os.open(emulators.answers, os.O_RDWR)  # open before the reader, so neither waits
        try:
            data_file = game / "Velmarra_Data" / ASSETS
            original = data_file.read_bytes()
            s = start_at_menu(flavour, game, env=emulators.env(display), stdin=stdin,
                              start_in=parent if from_above else None)
            os.write(answers, b"1\n")
            s.wait_for(DONE, timeout=120)
            os.write(answers, b"\n")
            code, _, err = s.finish()
            assert (code, err) == (0, ""), (names, code, err)
        finally:
            os.close(answers)
        assert_written(original, data_file.read_bytes(), converted(CHINESE))
        program = str(game / flavour.exe_name)
        assert emulators.calls() == [(str(game), emulator_arguments(name, program, str(game))) for name in plain], \
            (names, emulators.calls())


# A terminal emulator that runs the program on a pseudo-terminal of the size
# its arguments ask for, in the emulator's own words (80x24 when they ask for
# none, as xterm opens), and takes the xterm request for a size as a real
# one would.  It notes each size it takes, and copies the screen's bytes to
# its standard output and the answers file to the program.
SIZED_EMULATOR = r"""#!/usr/bin/python3
import fcntl, os, pty, re, select, struct, sys, termios
name = os.path.basename(os.path.realpath(sys.argv[0]))
args = sys.argv[1:]
size = [80, 24]
for i, word in enumerate(args):
    if name == "xterm" and word == "-geometry":
        size = [int(n) for n in args[i + 1].split("x")]
    elif name == "gnome-terminal" and word.startswith("--geometry="):
        size = [int(n) for n in word.split("=")[1].split("x")]
    elif name == "konsole" and word.startswith("TerminalColumns="):
        size[0] = int(word.split("=")[1])
    elif name == "konsole" and word.startswith("TerminalRows="):
        size[1] = int(word.split("=")[1])
def take(columns, rows, fd):
    fcntl.ioctl(fd, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    with open(SIZES, "a") as f:
        f.write(f"{columns}x{rows}\n")
pid, master = pty.fork()
if pid == 0:
    take(size[0], size[1], 0)
    os.execv(args[-1], [args[-1]])
answers = os.open(ANSWERS, os.O_RDONLY | os.O_NONBLOCK)
while True:
    ready = select.select([master, answers], [], [])[0]
    if answers in ready:
        data = os.read(answers, 4096)
        if data:
            os.write(master, data)
    if master in ready:
        try:
            data = os.read(master, 65536)
        except OSError:
            break
        if not data:
            break
        for rows, columns in re.findall(rb"\x1b\[8;(\d+);(\d+)t", data):
            take(int(columns), int(rows), master)
        os.write(1, data)
_, status = os.waitpid(pid, 0)
sys.exit(os.waitstatus_to_exitcode(status))
"""

CONTROL = re.compile(r"\x1b\][^\x07]*\x07|\x1b\[[0-9;?]*[A-Za-z]")


def cells(line):
    """The columns a line of the screen takes: tabs to the next multiple of
    eight, wide characters two, a carriage return back to the first."""
    column = widest = 0
    for c in line:
        if c == "\r":
            column = 0
        elif c == "\t":
            column = column // 8 * 8 + 8
        else:
            column += 2 if unicodedata.east_asian_width(c) in "WF" else 1
        widest = max(widest, column)
    return widest


def the_banner_fits_the_terminal_it_opens(flavour, tmpdir):
    """A terminal that the program opens for itself shows the banner, the
    credits and the menu without a wrapped row and on one screen: each
    emulator is started with room for them, in its own words, or (the
    desktop's choice of an emulator the program does not know) asked for it
    by the program from inside.  The screen is judged by the size the
    terminal was given, against what the program printed after its last
    clearing of the screen."""
    cases = [
        # the emulator on the PATH, the emulator x-terminal-emulator leads to (None: it is itself)
        ("xterm", None),
        ("konsole", None),
        ("gnome-terminal", None),
        ("x-terminal-emulator", "xterm"),
        ("x-terminal-emulator", "konsole"),
        ("x-terminal-emulator", None),
    ]
    for number, (name, target) in enumerate(cases):
        case = tmpdir / f"case{number}"
        game = make_game(case, manual=False)
        emulators = FakeEmulators(case, [])
        sizes = case / "sizes"
        script = SIZED_EMULATOR.replace("SIZES", repr(str(sizes))).replace("ANSWERS", repr(str(emulators.answers)))
        if target:
            # Debian's alternatives: a link to the emulator's own file.
            elsewhere = case / "alternatives"
            elsewhere.mkdir()
            (elsewhere / target).write_text(script)
            (elsewhere / target).chmod(0o755)
            (emulators.folder / name).symlink_to(elsewhere / target)
        else:
            (emulators.folder / name).write_text(script)
            (emulators.folder / name).chmod(0o755)
        answers = os.open(emulators.answers, os.O_RDWR)
        try:
            s = start_at_menu(flavour, game, env=emulators.env(), stdin=subprocess.DEVNULL)
            time.sleep(0.3)
            with s._lock:
                raw = bytes(s._raw).decode("utf-8", errors="replace")
            os.write(answers, b"\x04")  # the end of input at the menu
            code, _, err = s.finish(timeout=60)
        finally:
            os.close(answers)
        label = (name, target)
        assert (code, err) == (0, ""), (label, code, err)
        columns, rows = (int(n) for n in sizes.read_text().split()[-1].split("x"))
        screen = CONTROL.sub("", raw.split("\x1b[H\x1b[2J")[-1]).replace("\r\n", "\n")
        assert MENU_PROMPT in screen, (label, screen[-300:])
        lines = screen[:screen.index(MENU_PROMPT) + len(MENU_PROMPT)].split("\n")
        widest = max(lines, key=cells)
        assert cells(widest) <= columns, (label, f"{columns}x{rows}", cells(widest), widest)
        assert len(lines) <= rows, (label, f"{columns}x{rows}", len(lines))
        assert cells(widest) >= 120, (label, "the banner was not on the screen", widest)


def no_terminal_to_be_had(flavour, tmpdir):
    """Without a display or without any emulator, and when the emulator gives
    the program no terminal after all: the message on standard error, code 1,
    nothing on the screen and nothing changed.  The reopened program never
    opens another window."""
    cases = [
        # emulators on the PATH, the display, standard input, emulator calls, the game folder's name
        ([], "DISPLAY", subprocess.DEVNULL, 0, "game"),
        ([], "WAYLAND_DISPLAY", "closed", 0, "Velmarra (player's copy)"),  # a path to paste in quotes
        (["xterm", "konsole"], None, subprocess.DEVNULL, 0, "game"),
        (["xterm"], "DISPLAY", "closed", 1, "game"),  # the stand-in runs it with /dev/null again
        (["x-terminal-emulator!", "xterm!"], "DISPLAY", subprocess.DEVNULL, 2, "game"),  # both fail to start
    ]
    for number, (names, display, stdin, calls, name) in enumerate(cases):
        case = tmpdir / f"case{number}"
        game = make_game(case, manual=False, name=name)
        original = (game / "Velmarra_Data" / ASSETS).read_bytes()
        failing = [n.rstrip("!") for n in names if n.endswith("!")]
        emulators = FakeEmulators(case, [n.rstrip("!") for n in names], gives_terminal=False, failing=failing)
        s = Session(flavour, game, env=emulators.env(display), stdin=stdin)
        code, out, err = s.finish(timeout=30)
        label = (names, display, stdin)
        assert (code, out) == (1, ""), (label, code, out)
        assert err == terminal_needed(str(game / flavour.exe_name)), (label, err)
        assert len(emulators.calls()) == calls, (label, emulators.calls())
        assert (game / "Velmarra_Data" / ASSETS).read_bytes() == original
        assert sorted(os.listdir(game)) == ["Velmarra_Data", flavour.exe_name], os.listdir(game)


NOTICE_SUMMARY = "汉化包安装程序需要终端 / The installer needs a terminal"


def fake_notifiers(folder, names, failing=()):
    """Stand-ins for the desktop's notification tools in `folder` (which is
    on no PATH but the run's): each notes its name and arguments in
    folder/calls and ends with 0, or 1 when it is `failing`, as notify-send
    does without a notification server."""
    calls = folder / "calls"
    for name in names:
        script = (f"#!/bin/sh\nprintf '%s\\0' \"${{0##*/}}\" \"$@\" >> '{calls}'\n"
                  f"printf '\\1' >> '{calls}'\nexit {1 if name in failing else 0}\n")
        (folder / name).write_text(script)
        (folder / name).chmod(0o755)
    return lambda: ([r.split(b"\0")[:-1] for r in calls.read_bytes().split(b"\1")[:-1]]
                    if calls.exists() else [])


def no_terminal_said_in_a_notification(flavour, tmpdir):
    """With a display but no terminal to open, the message is shown through
    the first notification tool that works, its text whole (a notification
    server reads markup in notify-send's text), and then on standard error
    as before.  Without a display no tool is called."""
    cases = [
        # the tools there are ("!": fails), the display, the tools called, the game folder's name
        (["notify-send", "kdialog", "zenity"], "DISPLAY", ["notify-send"], "Velmarra & <co>"),
        (["notify-send!", "kdialog", "zenity"], "WAYLAND_DISPLAY", ["notify-send", "kdialog"], "game"),
        (["zenity"], "DISPLAY", ["zenity"], "game"),
        (["notify-send", "kdialog", "zenity"], None, [], "game"),
    ]
    for number, (names, display, called, name) in enumerate(cases):
        case = tmpdir / f"case{number}"
        game = make_game(case, manual=False, name=name)
        emulators = FakeEmulators(case, [])
        calls = fake_notifiers(emulators.folder, [n.rstrip("!") for n in names],
                               failing=[n.rstrip("!") for n in names if n.endswith("!")])
        s = Session(flavour, game, env=emulators.env(display), stdin=subprocess.DEVNULL)
        code, out, err = s.finish(timeout=30)
        message = terminal_needed(str(game / flavour.exe_name))
        label = (names, display)
        assert (code, out, err) == (1, "", message), (label, code, out, err)
        body = message[:-1]
        expected = {
            "notify-send": ["--urgency=critical", NOTICE_SUMMARY,
                            body.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")],
            "kdialog": ["--title", NOTICE_SUMMARY, "--passivepopup", body, "60"],
            "zenity": ["--notification", f"--text={NOTICE_SUMMARY}\n{body}"],
        }
        assert calls() == [[t.encode()] + [a.encode() for a in expected[t]] for t in called], (label, calls())


def input_from_a_pipe_or_a_file_needs_no_terminal(flavour, tmpdir):
    """A pipe or a file on standard input is answered from there, as today,
    even with a display and an emulator at hand."""
    game = make_game(tmpdir, manual=False)
    emulators = FakeEmulators(tmpdir, ["x-terminal-emulator", "xterm"])
    s = start_at_menu(flavour, game, env=emulators.env())
    s.close_input()
    assert s.finish(timeout=30)[0] == 0
    answers = tmpdir / "typed"
    answers.write_bytes(b"5\n")
    with open(answers, "rb") as typed:
        s = Session(flavour, game, env=emulators.env(), stdin=typed)
        code, out, err = s.finish(timeout=60)
    assert (code, err) == (0, ""), (code, err)
    assert out.endswith(MENU_PROMPT + INVALID_CHOICE), out[-200:]
    assert emulators.calls() == []


# --- the screen ---------------------------------------------------------------

def terminal_output_to_the_menu(flavour, game, size=None):
    """What the program wrote to a terminal (of `size`, or the default) up
    to its menu, and a moment after it."""
    run = TerminalRun(flavour, game, size=size)
    try:
        run.wait_for(MENU_PROMPT)
        time.sleep(0.2)
        with run._lock:
            return bytes(run._out)
    finally:
        run.close()


def clearing_keeps_the_scrollback(flavour, tmpdir):
    """The screen is cleared by homing the cursor and erasing the screen;
    neither the scrollback erase (ESC [3J) nor a terminal reset (ESC c) that
    would take the player's earlier work with it is ever sent."""
    raw = terminal_output_to_the_menu(flavour, make_game(tmpdir, manual=False))
    assert b"\x1b[H\x1b[2J" in raw, raw[:200]
    assert b"\x1b[3J" not in raw and b"\x1bc" not in raw, raw[:200]


def a_small_terminal_is_asked_for_room(flavour, tmpdir):
    """In a terminal that the player started it in, the program asks for room
    for the banner with the xterm sequence for a size, only where the room is
    missing and never for less than the terminal has; output to a pipe gets
    no such sequence."""
    cases = [
        # the terminal's size (columns, rows; None: it says 0x0), the requests expected
        ((80, 24), [b"\x1b[8;40;123t"]),
        (None, [b"\x1b[8;40;123t"]),
        ((200, 30), [b"\x1b[8;40;200t"]),
        ((123, 40), []),
        ((160, 50), []),
    ]
    for number, (size, expected) in enumerate(cases):
        raw = terminal_output_to_the_menu(flavour, make_game(tmpdir / f"case{number}", manual=False), size)
        assert re.findall(rb"\x1b\[8;[0-9;]*t", raw) == expected, (size, re.findall(rb"\x1b\[8;[0-9;]*t", raw))
    s = start_at_menu(flavour, make_game(tmpdir / "pipe", manual=False))
    s.close_input()
    assert s.finish(timeout=30)[0] == 0
    with s._lock:
        assert b"\x1b[8;" not in bytes(s._raw)


SCENARIOS = [
    ("started_from_the_folder_above", started_from_the_folder_above, NATIVE_ONLY),
    ("a_current_folder_with_a_game_folder_wins", a_current_folder_with_a_game_folder_wins, NATIVE_ONLY),
    ("no_game_folder_anywhere", no_game_folder_anywhere, NATIVE_ONLY),
    ("windows_program_works_where_it_is_started", windows_program_works_where_it_is_started, ["wine"]),
    ("game_below_a_folder_named_in_gbk", game_below_a_folder_named_in_gbk, NATIVE_ONLY),
    ("reopened_in_a_terminal_emulator", reopened_in_a_terminal_emulator, NATIVE_ONLY),
    ("the_banner_fits_the_terminal_it_opens", the_banner_fits_the_terminal_it_opens, NATIVE_ONLY),
    ("no_terminal_to_be_had", no_terminal_to_be_had, NATIVE_ONLY),
    ("no_terminal_said_in_a_notification", no_terminal_said_in_a_notification, NATIVE_ONLY),
    ("input_from_a_pipe_or_a_file_needs_no_terminal", input_from_a_pipe_or_a_file_needs_no_terminal, NATIVE_ONLY),
    ("clearing_keeps_the_scrollback", clearing_keeps_the_scrollback, NATIVE_ONLY),
    ("a_small_terminal_is_asked_for_room", a_small_terminal_is_asked_for_room, NATIVE_ONLY),
]
