"""One installer per game folder: a second run in the same folder, of the
same program or of the other one, is turned away before it touches
anything, and the first run goes on undisturbed."""

from harness import (ERROR_MESSAGES, NATIVE, PRESS_KEY_TO_EXIT, WINE, Session, expect_done, make_game,
                     start_at_menu)
from scenarios_driver import NOTICE
from scenarios_manual import INSTALL_PROMPT, assert_installed, snapshot

LOCK_FILE = "orvel.lock"


def files(game):
    return {name: data for name, data in snapshot(game).items() if name != LOCK_FILE}


def turned_away(flavour, game):
    """Starts `flavour` in `game` while another run holds it: the notice, then
    code 15's message at once, a key, exit code 1."""
    s = Session(flavour, game, copy_program=not (game / flavour.exe_name).exists())
    assert s.wait_for(ERROR_MESSAGES[15] + PRESS_KEY_TO_EXIT, timeout=90) == NOTICE
    code, _, _ = s.press_key_and_finish()
    assert code == 1, f"{flavour.name}: exit code {code}"


def second_run_of_the_same_program(flavour, tmpdir):
    game = make_game(tmpdir)
    first = start_at_menu(flavour, game)
    assert (game / LOCK_FILE).exists()
    before = files(game)
    turned_away(flavour, game)
    assert files(game) == before
    # The first run still owns its folder and installs as usual.
    first.type("3")
    first.wait_for(INSTALL_PROMPT)
    first.type("Y")
    expect_done(first)
    assert_installed(flavour, game)
    assert not (game / LOCK_FILE).exists(), "an orderly end removes the lock file"


def native_and_windows_programs_exclude_each_other(_, tmpdir):
    game = make_game(tmpdir)
    for holder, other in ((NATIVE, WINE), (WINE, NATIVE)):
        first = start_at_menu(holder, game)
        before = files(game)
        turned_away(other, game)
        assert files(game) == before
        first.close_input()  # leaves quietly at the menu
        assert first.finish(timeout=60)[0] == 0


SCENARIOS = [
    ("second_run_of_the_same_program", second_run_of_the_same_program),
    ("native_and_windows_programs_exclude_each_other", native_and_windows_programs_exclude_each_other, ["wine"]),
]
