"""The status before the menu, and the script mode: one argument runs one
choice of the menu, or tells the status, with no notice and no key.  The
script mode is judged against the menu: the same choice in the same folder
leaves the same files, and the exit code tells what happened."""

import os
import shutil
import subprocess
from concurrent.futures import ThreadPoolExecutor

from harness import (_start, CODE, ERROR_MESSAGES, PRESS_KEY_TO_EXIT, RESOURCES, TEXT, choose_in, expect_done, expect_error,
                     make_game, normalise, snapshot, start_at_menu, wine_command, wine_environment)

LOCK_FILE = "orvel.lock"
# The script mode's own codes, as its help lists them.
USAGE, DECLINED = 64, 65


def run_script(flavour, game, *args, stdin=subprocess.DEVNULL, env=None, timeout=600, name=None):
    """Runs the program in `game` (by its file `name` there, the program's
    own by default) with `args`, as a script or a launcher would, with
    nothing on its input; returns (exit code, output)."""
    name = name or flavour.exe_name
    program = game / name
    if not program.exists():
        shutil.copy2(flavour.program, program)
    environment = wine_environment() if flavour.is_wine else dict(os.environ)
    environment.update(env or {})
    argv = wine_command([name, *args], environment) if flavour.is_wine else [str(program), *args]
    # Started as the sessions are: a copy just made may still be "busy".
    proc = _start(argv, game, environment, stdin)
    try:
        raw, _ = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError(f"{flavour.name}: {args}: still running after {timeout} s")
    raw = raw[:len(raw) // 2 * 2] if flavour.encoding == "utf-16-le" else raw
    return proc.returncode, normalise(raw.decode(flavour.encoding, errors="replace"), flavour.is_wine)


def script_ok(flavour, game, *args):
    code, out = run_script(flavour, game, *args)
    assert code == 0, f"{flavour.name}: {args}: exit code {code}; output {out[-600:]!r}"
    return out


def without_music_line(status):
    """The status as --status tells it: a script plays no music, so it has
    nothing to say of it."""
    return status[:-len(TEXT.kStatusMusicOff)] if status.endswith(TEXT.kStatusMusicOff) else status


def status_before_menu(session):
    """The status lines of a session at its menu: between the thanks line
    and the menu, or in test mode between the test notice and the menu."""
    out = session.output()
    if TEXT.kTestModeNotice in out:
        start = out.index(TEXT.kTestModeNotice) + len(TEXT.kTestModeNotice)
        return out[start:out.index(TEXT.kTestMenu, start)]
    start = out.index(TEXT.kThanks + "\n") + len(TEXT.kThanks) + 1
    return out[start:out.index(TEXT.kMenu, start)]


def quiet_end(session):
    session.close_input()
    code, _, _ = session.finish(timeout=60)
    assert code == 0, f"{session.flavour.name}: exit code {code}"


def in_parallel(fn, items):
    with ThreadPoolExecutor(len(items)) as pool:
        return list(pool.map(fn, items))


# --- the status before the menu ------------------------------------------------

def manual_line(manual, backup):
    """The manual's status line with its backup after it."""
    return manual.rstrip("\n") + backup + "\n"


# Each state of the sample game, the script runs that reach it, and its lines.
STATES = [
    ("English text, English manual", [],
     TEXT.kStatusTextEnglish + manual_line(TEXT.kStatusManualEnglish, TEXT.kStatusBackupNone)),
    ("Chinese text, English manual", [["--install-text"]],
     TEXT.kStatusTextChinese + manual_line(TEXT.kStatusManualEnglish, TEXT.kStatusBackupNone)),
    ("English text, Chinese manual", [["--install-manual", "--yes"]],
     TEXT.kStatusTextEnglish + manual_line(TEXT.kStatusManualChinese, TEXT.kStatusBackupWhole)),
    ("Chinese text, Chinese manual", [["--install-text"], ["--install-manual", "--yes"]],
     TEXT.kStatusTextChinese + manual_line(TEXT.kStatusManualChinese, TEXT.kStatusBackupWhole)),
]
# Every status begins with the game text's line.
TEXT_LINE_START = TEXT.kStatusTextEnglish[:TEXT.kStatusTextEnglish.index("：") + 1]


def four_states_four_texts(flavour, tmpdir):
    """Each of the four states shows its own status before the menu, the
    same one at a second start, and the one --status tells."""
    games = []
    for number, (state, runs, _) in enumerate(STATES):
        game = make_game(tmpdir, name=f"game{number}")
        for args in runs:
            script_ok(flavour, game, *args)
        games.append(game)

    def shown(game):
        session = start_at_menu(flavour, game)
        status = status_before_menu(session)
        quiet_end(session)
        return status

    first = in_parallel(shown, games)
    second = in_parallel(shown, games)
    for (state, _, expected), game, once, again in zip(STATES, games, first, second):
        assert without_music_line(once) == expected, f"{flavour.name}: {state}: {once!r}"
        assert again == once, f"{flavour.name}: {state}: a second start shows {again!r}, the first {once!r}"
        assert script_ok(flavour, game, "--status") == expected, f"{flavour.name}: {state}: --status differs"
    assert len(set(first)) == 4, f"{flavour.name}: {first!r}"


def not_the_game_folder(flavour, tmpdir):
    """A folder that holds none of the game's folders says so before the
    menu; a choice there fails with code 2 as before, and leaves nothing in
    the folder, no log either.  Every script run there ends with code 2."""
    folder = tmpdir / "downloads"
    folder.mkdir()
    (folder / "notes.txt").write_text("the player's\n")
    shutil.copy2(flavour.program, folder / flavour.exe_name)
    before = snapshot(folder)
    session = start_at_menu(flavour, folder)
    assert without_music_line(status_before_menu(session)) == TEXT.kStatusNotGameFolder
    session.type("1")
    expect_error(session, CODE.GameFileAccessFailed)
    assert snapshot(folder) == before, f"{flavour.name}: {sorted(snapshot(folder))}"
    for args in (["--status"], ["--install-text"], ["--restore-text"], ["--install-manual", "--yes"],
                 ["--restore-manual"]):
        code, out = run_script(flavour, folder, *args)
        assert code == CODE.GameFileAccessFailed, f"{flavour.name}: {args}: exit code {code}; {out!r}"
        expected = TEXT.kStatusNotGameFolder if args == ["--status"] else \
            ERROR_MESSAGES[CODE.GameFileAccessFailed] + "\n"
        assert out == expected, f"{flavour.name}: {args}: {out!r}"
        assert snapshot(folder) == before, f"{flavour.name}: {args}: {sorted(snapshot(folder))}"


# --- the script mode against the menu ------------------------------------------

def no_keys_in_the_data_file(flavour, game):
    (game / "Velmarra_Data" / "sharedassets0.assets").write_bytes(b"\0" * 65536)


def tester_table(flavour, game):
    (game / "orveltest").mkdir()
    shutil.copyfile(RESOURCES / "chinese.csv", game / "orveltest" / "English.csv")


def installed(*runs):
    def setup(flavour, game):
        for args in runs:
            script_ok(flavour, game, *args)
    return setup


# name, how the folder is made ready, the script's arguments and exit code,
# then the menu's choice and its answer to the MD5 question (None: not asked).
SAME_AS_THE_MENU = [
    ("install text", None, ["--install-text"], 0, "1", None),
    ("install text, --yes changes nothing", None, ["--install-text", "--yes"], 0, "1", None),
    ("restore text", installed(["--install-text"]), ["--restore-text"], 0, "2", None),
    ("install text, no text segment", no_keys_in_the_data_file, ["--install-text"], CODE.TextSegmentNotFound,
     "1", None),
    ("install text in test mode", tester_table, ["--install-text"], 0, "1", None),
    # The sample's package is not the English one as shipped: the question
    # comes, and without --yes the answer is no.
    ("install manual without --yes", None, ["--install-manual"], DECLINED, "3", "N"),
    ("install manual", None, ["--install-manual", "--yes"], 0, "3", "Y"),
    ("restore manual without --yes", installed(["--install-manual", "--yes"]), ["--restore-manual"], DECLINED,
     "4", "N"),
    ("restore manual", installed(["--install-manual", "--yes"]), ["--restore-manual", "--yes"], 0, "4", "Y"),
    ("restore manual, no backup", None, ["--restore-manual", "--yes"], CODE.GameFileAccessFailed, "4", None),
]


def in_the_menu(flavour, game, choice, answer, code):
    session = start_at_menu(flavour, game)
    choose_in(session, choice, answer)
    if code == DECLINED:
        exit_code, _, _ = session.finish(timeout=120)
        assert exit_code == 0, f"{flavour.name}: declined in the menu: exit code {exit_code}"
    elif code:
        expect_error(session, code, timeout=600)
    else:
        expect_done(session, timeout=600)


def script_leaves_what_the_menu_leaves(flavour, tmpdir):
    """Each choice run by its argument ends with the code a script can
    read, and leaves the folder exactly as the same choice in the menu."""
    def one(case):
        name, setup, args, code, choice, answer = case
        slug = name.replace(" ", "-").replace(",", "")
        by_script, by_menu = make_game(tmpdir, name=f"{slug}-script"), make_game(tmpdir, name=f"{slug}-menu")
        for game in (by_script, by_menu):
            if setup:
                setup(flavour, game)
        got, out = run_script(flavour, by_script, *args)
        assert got == code, f"{flavour.name}: {name}: exit code {got}, not {code}; output {out[-600:]!r}"
        if code not in (0, DECLINED):
            assert out.endswith(ERROR_MESSAGES[code] + "\n"), f"{flavour.name}: {name}: {out[-300:]!r}"
        assert PRESS_KEY_TO_EXIT not in out and TEXT.kMemorialNotice not in out, f"{flavour.name}: {name}"
        in_the_menu(flavour, by_menu, choice, answer, code)
        assert snapshot(by_script) == snapshot(by_menu), \
            f"{flavour.name}: {name}: the script left {sorted(snapshot(by_script))}, the menu " \
            f"{sorted(snapshot(by_menu))}"

    in_parallel(one, SAME_AS_THE_MENU)


def script_mode_refusals(flavour, tmpdir):
    """The help, an unknown option, a restore in test mode and a folder that
    another run holds: each its code, and nothing changed."""
    game = make_game(tmpdir)
    before = snapshot(game, leave_out=[LOCK_FILE])
    assert run_script(flavour, game, "--help") == (0, TEXT.kScriptHelp)
    for args in (["--bogus"], ["--yes"], ["--status", "--yes"], ["--install-text", "--install-text"]):
        refused = args[0] if args[0] not in ("--status", "--install-text") else args[1]
        assert run_script(flavour, game, *args) == (USAGE, TEXT.kScriptUnknownOption + refused + "\n"
                                                    + TEXT.kScriptHelp), f"{flavour.name}: {args}"
    (game / "orveltest").mkdir()
    for args in (["--restore-text"], ["--restore-manual", "--yes"]):
        assert run_script(flavour, game, *args) == (USAGE, TEXT.kScriptRestoreInTestMode), f"{flavour.name}: {args}"
    (game / "orveltest").rmdir()
    assert snapshot(game) == before, f"{flavour.name}: {sorted(snapshot(game))}"
    # The folder is held by a run at its menu: a script is turned away.
    session = start_at_menu(flavour, game)
    code, out = run_script(flavour, game, "--install-text")
    assert (code, out) == (CODE.AnotherInstallerRunning, ERROR_MESSAGES[CODE.AnotherInstallerRunning] + "\n"), \
        f"{flavour.name}: {code} {out!r}"
    quiet_end(session)
    assert snapshot(game) == before


def script_mode_never_opens_a_terminal(flavour, tmpdir):
    """With no terminal and a display, as a launcher starts it, the script
    mode runs where it is: no terminal emulator is started."""
    from scenarios_linux import FakeEmulators  # which imports the screens that import this
    game = make_game(tmpdir, manual=False)
    emulators = FakeEmulators(tmpdir, ["x-terminal-emulator", "konsole", "xterm"])
    for stdin in (subprocess.DEVNULL, "closed"):
        if stdin == "closed":
            code, out = run_closed(flavour, game, emulators.env())
        else:
            code, out = run_script(flavour, game, "--status", env=emulators.env(), timeout=60)
        assert code == 0 and out.startswith(TEXT_LINE_START), f"{stdin}: {code} {out!r}"
    code, out = run_script(flavour, game, "--install-text", env=emulators.env(), timeout=60)
    assert code == 0 and out.endswith(TEXT.kScriptDone), (code, out[-300:])
    assert emulators.calls() == [], emulators.calls()


def run_closed(flavour, game, env):
    """--status with standard input closed, not even /dev/null."""
    proc = _start(["/bin/sh", "-c", 'exec "$0" "$@" <&-', str(game / flavour.exe_name), "--status"], game,
                  {**os.environ, **env}, subprocess.DEVNULL)
    try:
        out, _ = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        raise AssertionError("--status with its input closed: still running after 60 s")
    return proc.returncode, out.decode("utf-8")


SCENARIOS = [
    ("four_states_four_texts", four_states_four_texts),
    ("not_the_game_folder", not_the_game_folder),
    ("script_leaves_what_the_menu_leaves", script_leaves_what_the_menu_leaves),
    ("script_mode_refusals", script_mode_refusals),
    ("script_mode_never_opens_a_terminal", script_mode_never_opens_a_terminal, ["native"]),
]
