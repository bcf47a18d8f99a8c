"""The end-to-end scenarios as pytest cases.

Each tests/e2e/scenarios_*.py defines SCENARIOS, a list of (name, fn) or
(name, fn, flavour names); fn(flavour, tmpdir) raises AssertionError on a
failure.  Every entry becomes one case of test_e2e.py's test_scenario for
each program it covers, named as `procs/NAME[native]`, so that
`pytest tests/e2e -k NAME` runs one scenario on each of its programs.  The
music tables (music_e2e.py, music_sound.py; fn(tmpdir)) become the cases of
test_music, marked `music` and `sound`, which a plain run leaves out.

Most scenarios wait on the programs they drive (the notice's 6.5 s, a
prompt, a process to stop), so `-n auto` starts two workers per core,
sixteen at least; where qemu-i386 emulates the PE32 its scenarios keep the
cores busy, and it starts eight.  The cases are collected longest first, by
each one's time in the last run on this machine (kept in
~/.cache/orvel-e2e-seconds.json), else in typical-seconds.json (a run on a
two-core machine), a case timed by neither first of all; `--dist
loadgroup` hands them out in that order, each case a unit of its own and
a few at a time to each worker, so that one long scenario does not start
last and hold up the end.
"""

import importlib
import json
import os
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
ROOT = HERE.parents[1]
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "music"))

FLAVOUR_NAMES = ("native", "wine")


def _wanted_flavour():
    """--flavour as given on the command line, read before pytest parses
    it: the Windows path must be in the environment before the harness is
    imported, and is not needed for a native run."""
    args = sys.argv[1:]
    for at, arg in enumerate(args):
        if arg == "--flavour" and at + 1 < len(args):
            return args[at + 1]
        if arg.startswith("--flavour="):
            return arg.split("=", 1)[1]
    return None


def _take_windows_path():
    """The Windows path that tools/wine-env.sh chooses, taken into this
    process's environment (and so into the workers') when the shell that
    started pytest has not sourced it: `pytest tests/e2e -k NAME` then runs
    the Windows program as the suites do.  Its one line, or the reason no
    Windows program can run here, goes to standard error."""
    if os.environ.get("ORVEL_WINDOWS_PATH") or _wanted_flavour() == "native":
        return
    chosen = subprocess.run(["bash", "-c", 'source tools/wine-env.sh >&2 && env -0'], cwd=ROOT,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
    if chosen.returncode != 0:
        return
    for entry in chosen.stdout.decode(errors="replace").split("\0"):
        name, _, value = entry.partition("=")
        if name.startswith(("ORVEL_", "WINE")):
            os.environ[name] = value
    os.environ.pop("DISPLAY", None)


_take_windows_path()

import harness  # noqa: E402

TIMES = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "orvel-e2e-seconds.json"
TYPICAL_TIMES = HERE / "typical-seconds.json"


def pytest_addoption(parser):
    parser.addoption("--flavour", choices=FLAVOUR_NAMES, help="only the scenarios of this program")


def read_times(path):
    try:
        times = json.loads(path.read_text())
    except (OSError, ValueError):
        return {}
    return {name: seconds for name, seconds in times.items() if isinstance(seconds, (int, float))} \
        if isinstance(times, dict) else {}


def known_times(config):
    """The times that order the cases.  Every worker must collect the same
    cases in the same order, so under xdist they all take the controller's
    reading, not the file as another run may have rewritten it meanwhile."""
    workerinput = getattr(config, "workerinput", None)
    if workerinput is not None:
        return workerinput["orvel_times"]
    if not hasattr(config, "_orvel_times"):
        config._orvel_times = {**read_times(TYPICAL_TIMES), **read_times(TIMES)}
    return config._orvel_times


@pytest.hookimpl(optionalhook=True)
def pytest_configure_node(node):
    node.workerinput["orvel_times"] = known_times(node.config)
    _one_wine_server_for_the_run(node.config)


@pytest.hookimpl(optionalhook=True)
def pytest_xdist_auto_num_workers(config):
    if harness.WINDOWS_PATH == "pe32-emulated":
        return 8
    return max(16, 2 * len(os.sched_getaffinity(0)))


def _one_wine_server_for_the_run(config):
    """On the emulated path the harness keeps the prefix's Wine server
    running for the whole run and ends the one an earlier run left behind
    at its first use.  Each worker is a process of its own, whose first use
    would end the server under every other worker's programs: the
    controller does it once, and the workers take the server as kept."""
    if not harness.RUN_I386:
        return
    env = harness.wine_environment()
    if hasattr(config, "workerinput"):
        harness._servers.add(((), env.get("WINEPREFIX")))
    elif not getattr(config, "_orvel_server_kept", False):
        config._orvel_server_kept = True
        harness._keep_server(env, ())


def pytest_configure(config):
    if hasattr(config, "workerinput"):
        _one_wine_server_for_the_run(config)


def scenario_cases(flavours):
    """(full name, fn, flavour) of every scenario, as the tables list them."""
    for module_path in sorted(HERE.glob("scenarios_*.py")):
        module = importlib.import_module(module_path.stem)
        for entry in module.SCENARIOS:
            name, fn = entry[0], entry[1]
            allowed = entry[2] if len(entry) > 2 else FLAVOUR_NAMES
            for flavour in harness.FLAVOURS:
                if flavour.name in allowed and flavour.name in flavours:
                    yield f"{module_path.stem[len('scenarios_'):]}/{name}", fn, flavour


def music_cases():
    """(full name, fn, mark) of every music run."""
    import music_e2e
    import music_sound
    for table, prefix, mark in ((music_e2e.SCENARIOS, "music", pytest.mark.music),
                                (music_sound.SCENARIOS, "sound", pytest.mark.sound)):
        for name, fn in table:
            yield f"{prefix}/{name}", fn, mark


def longest_first(params, config):
    times = known_times(config)
    return sorted(params, key=lambda param: -times.get(param.id, float("inf")))


def pytest_generate_tests(metafunc):
    config = metafunc.config
    if "scenario" in metafunc.fixturenames:
        flavours = [config.getoption("flavour")] if config.getoption("flavour") else FLAVOUR_NAMES
        params = [pytest.param((fn, flavour), id=f"{name}[{flavour.name}]")
                  for name, fn, flavour in scenario_cases(flavours)]
        metafunc.parametrize("scenario", longest_first(params, config))
    if "music_run" in metafunc.fixturenames:
        params = [pytest.param(fn, id=name, marks=mark) for name, fn, mark in music_cases()]
        metafunc.parametrize("music_run", params)


# This run's times of the cases that passed, by their names.
_new_times = {}


def pytest_runtest_logreport(report):
    if report.when == "call" and report.passed and "[" in report.nodeid:
        _new_times[report.nodeid.split("[", 1)[1][:-1]] = round(report.duration, 1)


def pytest_sessionfinish(session):
    """Merges this run's times into the machine's (the controller's work
    under xdist); a run that cannot keep them goes on as before, only
    without the order they give."""
    if hasattr(session.config, "workerinput") or not _new_times:
        return
    try:
        TIMES.parent.mkdir(parents=True, exist_ok=True)
        partial = TIMES.with_name(f"{TIMES.name}.{os.getpid()}")
        partial.write_text(json.dumps({**read_times(TIMES), **_new_times}, indent=0, sort_keys=True) + "\n")
        partial.replace(TIMES)
    except OSError as error:
        print(f"e2e: the scenarios' times were not kept ({error})", flush=True)
