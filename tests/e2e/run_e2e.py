#!/usr/bin/env python3
"""Runs every end-to-end scenario against both programs, in parallel.

Each tests/e2e/scenarios_*.py defines SCENARIOS, a list of (name, fn) or
(name, fn, flavour names); fn(flavour, tmpdir) raises AssertionError on a
failure.  Usage: run_e2e.py [-k SUBSTRING] [--flavour native|wine] [-j N]
"""

import argparse
import importlib
import shutil
import sys
import tempfile
import time
import traceback
from concurrent.futures import ThreadPoolExecutor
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("-k", action="append", default=[])
    parser.add_argument("--flavour", choices=[f.name for f in harness.FLAVOURS])
    parser.add_argument("-j", type=int, default=8)
    args = parser.parse_args()
    flavours = [f for f in harness.FLAVOURS if not args.flavour or f.name == args.flavour]
    cases = collect(args.k, flavours)
    failures = 0
    with ThreadPoolExecutor(args.j) as pool:
        for full, ok, seconds, report, tmpdir in pool.map(run_case, cases):
            print(f"{'ok  ' if ok else 'FAIL'} {full} ({seconds:.1f} s)", flush=True)
            if not ok:
                failures += 1
                print(f"     left in {tmpdir}\n" + "".join("     " + line + "\n" for line in report.splitlines()),
                      flush=True)
    print(f"{len(cases) - failures} of {len(cases)} scenarios passed")
    return 1 if failures or not cases else 0


if __name__ == "__main__":
    sys.exit(main())
