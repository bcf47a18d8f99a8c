"""The native program as Linux and Steam Deck players start it: from the
folder above the game's, from a file manager that gives it no terminal (its
standard input /dev/null or closed), and in a terminal whose scrollback it
must leave alone.  Terminal emulators are stood in for by scripts of the
same names that note how they were called and then run the program."""

import os
import shlex
import subprocess
import time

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
    return {
        "x-terminal-emulator": ["-e", program],
        "konsole": ["--workdir", folder, "-e", program],
        "gnome-terminal": [f"--working-directory={folder}", "--", program],
        "xterm": ["-e", program],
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

def clearing_keeps_the_scrollback(flavour, tmpdir):
    """The screen is cleared by homing the cursor and erasing the screen;
    neither the scrollback erase (ESC [3J) nor a terminal reset (ESC c) that
    would take the player's earlier work with it is ever sent."""
    game = make_game(tmpdir, manual=False)
    run = TerminalRun(flavour, game)
    try:
        run.wait_for(MENU_PROMPT)
        time.sleep(0.2)
        with run._lock:
            raw = bytes(run._out)
    finally:
        run.close()
    assert b"\x1b[H\x1b[2J" in raw, raw[:200]
    assert b"\x1b[3J" not in raw and b"\x1bc" not in raw, raw[:200]


SCENARIOS = [
    ("started_from_the_folder_above", started_from_the_folder_above, NATIVE_ONLY),
    ("a_current_folder_with_a_game_folder_wins", a_current_folder_with_a_game_folder_wins, NATIVE_ONLY),
    ("no_game_folder_anywhere", no_game_folder_anywhere, NATIVE_ONLY),
    ("windows_program_works_where_it_is_started", windows_program_works_where_it_is_started, ["wine"]),
    ("game_below_a_folder_named_in_gbk", game_below_a_folder_named_in_gbk, NATIVE_ONLY),
    ("reopened_in_a_terminal_emulator", reopened_in_a_terminal_emulator, NATIVE_ONLY),
    ("no_terminal_to_be_had", no_terminal_to_be_had, NATIVE_ONLY),
    ("input_from_a_pipe_or_a_file_needs_no_terminal", input_from_a_pipe_or_a_file_needs_no_terminal, NATIVE_ONLY),
    ("clearing_keeps_the_scrollback", clearing_keeps_the_scrollback, NATIVE_ONLY),
]
