"""The native program on a terminal, as a player starts it from a terminal
window: a pseudo-terminal that is its controlling terminal, driven with
pexpect.  On a terminal the keys typed during the notice are thrown away by
the terminal's own flush, the key wait takes one key without Enter, and
Ctrl-C comes as the terminal's interrupt character; the pipe scenarios see
none of that."""

import shutil
import signal

import pexpect

from harness import CODE, DONE, ERROR_MESSAGES, MENU_PROMPT, PRESS_KEY_TO_EXIT, TEXT, make_game, snapshot


def on_screen(text):
    """The text as a terminal shows it: each LF sent as CR LF."""
    return text.replace("\n", "\r\n")


def start_on_terminal(flavour, game):
    shutil.copy2(flavour.program, game / flavour.exe_name)
    return pexpect.spawn(str(game / flavour.exe_name), cwd=str(game), encoding="utf-8", codec_errors="replace",
                         dimensions=(40, 120), timeout=120)


def game_state(game):
    """The game folder's files; the instance lock is the program's own."""
    return snapshot(game, leave_out=["orvel.lock"])


def ended(child):
    """Waits for the end; returns (exit code, signal)."""
    child.expect(pexpect.EOF, timeout=30)
    child.close()
    return child.exitstatus, child.signalstatus


def keys_typed_during_the_notice_are_dropped(flavour, tmpdir):
    """A choice and Enter typed while the notice shows are flushed with the
    rest of the terminal's input: the menu waits with the game as it was,
    and only the choice typed at the prompt runs; the key wait after it
    ends the program on one key, without Enter."""
    game = make_game(tmpdir, manual=False)
    before = game_state(game)
    child = start_on_terminal(flavour, game)
    try:
        child.expect_exact(on_screen(TEXT.kMemorialNotice.strip()))
        child.send("1\r")
        child.expect_exact(MENU_PROMPT)
        # Whatever the program did with the early keys has shown by now.
        index = child.expect_exact([TEXT.kInvalidChoice.strip(), pexpect.TIMEOUT], timeout=2)
        assert index == 1, "the choice typed during the notice was read"
        assert game_state(game) == before, "the choice typed during the notice ran"
        child.send("1\r")
        child.expect_exact(on_screen(DONE))
        child.send("x")
        assert ended(child) == (0, None)
    finally:
        child.close(force=True)
    assert game_state(game) != before, "choice 1 changed nothing"


def the_key_wait_after_an_error_takes_one_key(flavour, tmpdir):
    """The error's key wait ends the program on one key, without Enter, with
    the error's exit code."""
    game = make_game(tmpdir, velmarra=False, manual=False)
    child = start_on_terminal(flavour, game)
    try:
        child.expect_exact(MENU_PROMPT)
        child.send("1\r")
        child.expect_exact(on_screen(ERROR_MESSAGES[CODE.GameFileAccessFailed] + PRESS_KEY_TO_EXIT))
        child.send(" ")
        assert ended(child) == (1, None)
    finally:
        child.close(force=True)


def ctrl_c_at_the_menu_ends_the_program(flavour, tmpdir):
    """Ctrl-C typed at the menu ends the program by the interrupt, the game
    folder as it was."""
    game = make_game(tmpdir, manual=False)
    before = game_state(game)
    child = start_on_terminal(flavour, game)
    try:
        child.expect_exact(MENU_PROMPT)
        child.sendintr()
        assert ended(child) == (None, signal.SIGINT)
    finally:
        child.close(force=True)
    assert game_state(game) == before


SCENARIOS = [
    ("keys_typed_during_the_notice_are_dropped", keys_typed_during_the_notice_are_dropped, ["native"]),
    ("the_key_wait_after_an_error_takes_one_key", the_key_wait_after_an_error_takes_one_key, ["native"]),
    ("ctrl_c_at_the_menu_ends_the_program", ctrl_c_at_the_menu_ends_the_program, ["native"]),
]
