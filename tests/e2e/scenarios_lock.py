"""One installer per game folder: a second run in the same folder, of the
same program or of the other one, is turned away before it touches
anything, and the first run goes on undisturbed."""

import os
import shutil

from harness import (CODE, ERROR_MESSAGES, NATIVE, PRESS_KEY_TO_EXIT, WINE, Session, choose_in, expect_done,
                     make_game, nobody_wine_prefix, snapshot, start_at_menu)
from scenarios_driver import NOTICE
from scenarios_manual import assert_installed

LOCK_FILE = "orvel.lock"


def files(game):
    return snapshot(game, leave_out=[LOCK_FILE])


def turned_away(flavour, game, code=CODE.AnotherInstallerRunning, **session):
    """Starts `flavour` in `game` while another run holds it: the notice, then
    code 15's message at once, a key, exit code 1."""
    s = Session(flavour, game, **session)
    assert s.wait_for(ERROR_MESSAGES[code] + PRESS_KEY_TO_EXIT, timeout=90) == NOTICE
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
    expect_done(choose_in(first, "3", "Y"))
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


def three_installers_of_mixed_programs(_, tmpdir):
    """A run holds the folder; a run of the other program is turned away and
    closes the lock file again, which must not free the holder's lock: a
    third run of the holder's program is turned away too, and the holder's
    install then completes with its backup whole."""
    for holder, other in ((NATIVE, WINE), (WINE, NATIVE)):
        game = make_game(tmpdir / holder.name)
        first = start_at_menu(holder, game)
        before = files(game)
        turned_away(other, game)
        assert (game / LOCK_FILE).exists(), f"the {other.name} run that was turned away removed the lock file"
        turned_away(holder, game)
        assert files(game) == before
        expect_done(choose_in(first, "3", "Y"))
        assert_installed(holder, game)
        assert not (game / LOCK_FILE).exists(), "an orderly end removes the lock file"


def lock_file_that_cannot_be_opened(flavour, tmpdir):
    """An orvel.lock that this run cannot open, in a folder it may write to:
    a folder of that name, a link to a file outside the game folder, and the
    file left by a run of another account.  The run cannot tell whether the
    folder is held, so it stops with code 19 (naming the file) and changes
    nothing, inside the game folder or outside it."""
    outside = tmpdir / "outside.txt"
    outside.write_bytes(b"a file of the player's, outside the game folder")
    cases = [("folder", None), ("link", None), ("another account's file", "nobody")]
    for what, user in cases:
        game = make_game(tmpdir / what.replace(" ", "_").replace("'", ""))
        lock = game / LOCK_FILE
        session = {}
        if what == "folder":
            lock.mkdir()
        elif what == "link":
            lock.symlink_to(outside)
        else:
            # The game folder is the player's (nobody's); the lock file was
            # left by root's run, readable by nobody else.
            for entry in [game, *game.rglob("*")]:
                shutil.chown(entry, "nobody", "nogroup")
            lock.write_bytes(b"")
            os.chmod(lock, 0o600)
            session = {"user": "65534", "env": nobody_wine_prefix() if flavour.is_wine else None}
            if flavour.is_wine:
                shutil.copy2(flavour.program, game / flavour.exe_name)
        before = files(game)
        turned_away(flavour, game, code=CODE.LockFileUnusable, **session)
        assert files(game) == before, f"{what}: {sorted(set(files(game)) ^ set(before))}"
        assert os.path.lexists(lock), f"{what}: the entry was removed"
        assert outside.read_bytes() == b"a file of the player's, outside the game folder", what


SCENARIOS = [
    ("second_run_of_the_same_program", second_run_of_the_same_program),
    ("native_and_windows_programs_exclude_each_other", native_and_windows_programs_exclude_each_other, ["wine"]),
    ("three_installers_of_mixed_programs", three_installers_of_mixed_programs, ["wine"]),
    ("lock_file_that_cannot_be_opened", lock_file_that_cannot_be_opened),
]
