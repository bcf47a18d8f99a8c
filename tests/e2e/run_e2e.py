#!/usr/bin/env python3
"""Runs every end-to-end scenario against both programs, in parallel.

Each tests/e2e/scenarios_*.py defines SCENARIOS, a list of (name, fn) or
(name, fn, flavour names); fn(flavour, tmpdir) raises AssertionError on a
failure.  Usage: run_e2e.py [-k SUBSTRING] [--flavour native|wine] [-j N]

Most scenarios wait on the programs they drive (the notice's 6.5 s, a
prompt, a process to stop): with a dozen at once a two-core machine is still
mostly idle, so the default is sixteen, or two per core where that is more.
Where qemu-i386 emulates the PE32 its scenarios keep the cores busy, and the
default stays at eight.  The longest start first, by each scenario's time in
the last run on this machine (kept in ~/.cache/orvel-e2e-seconds.json), else
in tests/e2e/typical-seconds.json (a run on a two-core machine): otherwise
one long scenario that starts last holds up the end.  A scenario timed by
neither starts first.
"""

import argparse
import importlib
import json
import os
import shutil
import sys
import tempfile
import time
import traceback
from concurrent.futures import ThreadPoolExecutor, as_completed
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))

import harness  # noqa: E402


def collect(selected, flavours):
    cases = []
    for module_path in sorted(HERE.glob("scenarios_*.py")):
        module = importlib.import_module(module_path.stem)
        for entry in module.SCENARIOS:
            name, fn = entry[0], entry[1]
            allowed = entry[2] if len(entry) > 2 else [f.name for f in harness.FLAVOURS]
            for flavour in flavours:
                full = f"{module_path.stem[len('scenarios_'):]}/{name}[{flavour.name}]"
                if flavour.name in allowed and (not selected or any(s in full for s in selected)):
                    cases.append((full, fn, flavour))
    return cases


def run_case(case):
    full, fn, flavour = case
    tmpdir = Path(tempfile.mkdtemp(prefix="orvel-e2e-"))
    tmpdir.chmod(0o755)
    started = time.monotonic()
    try:
        fn(flavour, tmpdir)
    except Exception:  # noqa: BLE001 - every failure is reported
        return full, False, time.monotonic() - started, traceback.format_exc(), tmpdir
    finally:
        harness.kill_sessions_of_this_thread()
    shutil.rmtree(tmpdir, ignore_errors=True)
    return full, True, time.monotonic() - started, "", tmpdir


TIMES = Path(os.environ.get("XDG_CACHE_HOME") or Path.home() / ".cache") / "orvel-e2e-seconds.json"
TYPICAL_TIMES = HERE / "typical-seconds.json"


def read_times(path):
    try:
        times = json.loads(path.read_text())
    except (OSError, ValueError):
        return {}
    return {name: seconds for name, seconds in times.items() if isinstance(seconds, (int, float))} \
        if isinstance(times, dict) else {}


def save_times(times):
    """Merges this run's times into the machine's; a run that cannot keep
    them goes on as before, only without the order they give."""
    try:
        TIMES.parent.mkdir(parents=True, exist_ok=True)
        partial = TIMES.with_name(f"{TIMES.name}.{os.getpid()}")
        partial.write_text(json.dumps({**read_times(TIMES), **times}, indent=0, sort_keys=True) + "\n")
        partial.replace(TIMES)
    except OSError as error:
        print(f"e2e: the scenarios' times were not kept ({error})", flush=True)


def default_workers():
    if harness.WINDOWS_PATH == "pe32-emulated":
        return 8
    return max(16, 2 * len(os.sched_getaffinity(0)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", action="append", default=[])
    parser.add_argument("--flavour", choices=[f.name for f in harness.FLAVOURS])
    parser.add_argument("-j", type=int, default=default_workers())
    args = parser.parse_args()
    flavours = [f for f in harness.FLAVOURS if not args.flavour or f.name == args.flavour]
    cases = collect(args.k, flavours)
    known = {**read_times(TYPICAL_TIMES), **read_times(TIMES)}
    cases.sort(key=lambda case: -known.get(case[0], float("inf")))
    failures = 0
    times = {}
    with ThreadPoolExecutor(args.j) as pool:
        for future in as_completed([pool.submit(run_case, case) for case in cases]):
            full, ok, seconds, report, tmpdir = future.result()
            print(f"{'ok  ' if ok else 'FAIL'} {full} ({seconds:.1f} s)", flush=True)
            if ok:
                times[full] = round(seconds, 1)
            else:
                failures += 1
                print(f"     left in {tmpdir}\n" + "".join("     " + line + "\n" for line in report.splitlines()),
                      flush=True)
    save_times(times)
    print(f"{len(cases) - failures} of {len(cases)} scenarios passed")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
