#!/usr/bin/python3
"""Re-make every generated data file of the repository.

Runs each tools/make_*.py generator (all but this script) with the same
Python interpreter, one after another, and stops at the first failure.
New generators are picked up just by being named make_<something>.py.

Order: generators whose output others read go first (FIRST below, in that
order); all the others follow in sorted file-name order.  A generator that
reads another's output must be listed in FIRST after it, or sort after it.

Every generator is deterministic, so running this twice leaves the working
tree unchanged; `git status` after a run shows whether the committed data
is up to date.
"""

import glob
import os
import subprocess
import sys

TOOLS = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(TOOLS)
SELF = os.path.basename(__file__)

# make_sample_game.py embeds resources/english.csv, so the tables come first.
FIRST = ["make_text_tables.py"]


def generators():
    names = sorted(os.path.basename(p)
                   for p in glob.glob(os.path.join(TOOLS, "make_*.py")))
    names = [n for n in names if n != SELF]
    first = [n for n in FIRST if n in names]
    return first + [n for n in names if n not in first]


def main():
    for name in generators():
        print("== %s" % name, flush=True)
        result = subprocess.run([sys.executable, os.path.join(TOOLS, name)],
                                cwd=ROOT)
        if result.returncode != 0:
            print("%s failed with exit code %d" % (name, result.returncode),
                  file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
