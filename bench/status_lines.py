#!/usr/bin/env python3
"""Two measurements of what reaches a terminal, and when.

    bench/status_lines.py [PROGRAM]    (default: build/native/orvel-installer,
                                        built first so that it is current)

1. The checking line of menu choice 3, against the prompt that follows the
   digest of a 1 GiB package.  Starts the installer on a pseudo-terminal in a
   copy of the sample game whose TechnicalManual/package.nw is 1 GiB (so its
   digest differs and the question follows), types 3 at the menu and stamps
   the arrival of every line.  Target: the line "正在校验..." arrives at least
   1.0 s before the question, that is while the digest still runs.
2. The menu's prompt, whose status before it reads the data file, with a
   1 GiB sharedassets0.assets whose text table and its two names lie at its
   end, against the same program in the sample game as it is, in the same
   run, alternately, three times each.  Target: the prompt comes at most
   0.5 s later than with the sample's data file (medians).

Exits non-zero when a target is missed.
"""

import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PACKAGE_SIZE = 1 << 30
TARGET_SECONDS = 1.0
DATA_FILE_SIZE = 1 << 30
MENU_DELAY_TARGET = 0.5
MENU_RUNS = 3
MENU_PROMPT = "键入相应的选项编号并回车："
CHECKING = "正在校验游戏文件完整性，请稍候..."
QUESTION = "（Y/N）:"


class Terminal:
    """The program on a pseudo-terminal, with the arrival time of its output."""

    def __init__(self, program, cwd):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execv(program, [program])
        self.raw = b""
        self.arrivals = []  # (seconds, text so far)

    def wait_for(self, text, timeout=120):
        deadline = time.monotonic() + timeout
        while text not in self.raw.decode("utf-8", "replace"):
            left = deadline - time.monotonic()
            if left <= 0:
                raise SystemExit(f"no {text!r} within {timeout} s; the screen holds:\n{self.raw.decode('utf-8', 'replace')}")
            ready, _, _ = select.select([self.fd], [], [], left)
            if not ready:
                continue
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise SystemExit(f"the program ended before {text!r}")
            self.raw += chunk
            self.arrivals.append((time.monotonic(), self.raw.decode("utf-8", "replace")))
        return next(t for t, shown in self.arrivals if text in shown)

    def type(self, line):
        os.write(self.fd, line.encode() + b"\r")

    def finish(self):
        _, status = os.waitpid(self.pid, 0)
        os.close(self.fd)
        return status


def filled(path, size):
    """Writes `size` bytes of noise (in which neither name of the text table
    can be expected) to `path`, then reads them once: warm, as a player's
    second start would find them."""
    block = os.urandom(1 << 20)
    with open(path, "wb") as f:
        for _ in range(size // len(block)):
            f.write(block)
    with open(path, "rb") as f:
        while f.read(1 << 24):
            pass


def checking_line_ahead_of_question(program, tmp):
    game = Path(tmp) / "manual"
    shutil.copytree(ROOT / "sample-game", game)
    filled(game / "TechnicalManual" / "package.nw", PACKAGE_SIZE)
    shutil.copy2(program, game / program.name)

    terminal = Terminal(str(game / program.name), game)
    terminal.wait_for(MENU_PROMPT)
    typed = time.monotonic()
    terminal.type("3")
    checking = terminal.wait_for(CHECKING)
    question = terminal.wait_for(QUESTION)
    terminal.type("n")
    terminal.finish()

    ahead = question - checking
    print(f"{program.name}, 1 GiB package.nw, on a pseudo-terminal:")
    print(f"  checking line   {checking - typed:7.3f} s after the choice")
    print(f"  question        {question - typed:7.3f} s after the choice")
    verdict = "ok" if ahead >= TARGET_SECONDS else "MISSED"
    print(f"  line ahead of the question by {ahead:.3f} s (target >= {TARGET_SECONDS}) {verdict}")
    return ahead >= TARGET_SECONDS


def seconds_to_menu(program, game):
    started = time.monotonic()
    terminal = Terminal(str(game / program.name), game)
    prompt = terminal.wait_for(MENU_PROMPT)
    os.close(terminal.fd)  # the end of input at the menu ends the run
    os.waitpid(terminal.pid, 0)
    return prompt - started


def menu_with_a_large_data_file(program, tmp):
    sample = Path(tmp) / "sample"
    shutil.copytree(ROOT / "sample-game", sample)
    large = Path(tmp) / "large"
    shutil.copytree(ROOT / "sample-game", large)
    assets = large / "Velmarra_Data" / "sharedassets0.assets"
    original = assets.read_bytes()
    filled(assets, DATA_FILE_SIZE - len(original))
    with open(assets, "ab") as f:
        f.write(original)
    for game in (sample, large):
        shutil.copy2(program, game / program.name)

    times = {"sample": [], "large": []}
    for _ in range(MENU_RUNS):
        times["sample"].append(seconds_to_menu(program, sample))
        times["large"].append(seconds_to_menu(program, large))
    median = {name: statistics.median(values) for name, values in times.items()}
    later = median["large"] - median["sample"]
    print(f"{program.name}, the menu's prompt after the start (median of {MENU_RUNS}), on a pseudo-terminal:")
    print(f"  sample's data file ({len(original)} bytes)  {median['sample']:7.3f} s")
    print(f"  1 GiB data file, its table at the end   {median['large']:7.3f} s")
    verdict = "ok" if later <= MENU_DELAY_TARGET else "MISSED"
    print(f"  later by {later:.3f} s (target <= {MENU_DELAY_TARGET}) {verdict}")
    return later <= MENU_DELAY_TARGET


def main():
    if len(sys.argv) > 1:
        program = Path(sys.argv[1]).resolve()
    else:
        subprocess.run([str(ROOT / "tools/build.sh"), "native", "--target", "installer"], check=True,
                       stdout=subprocess.DEVNULL)
        program = ROOT / "build/native/orvel-installer"
    with tempfile.TemporaryDirectory(prefix="orvel-status-") as tmp:
        results = [checking_line_ahead_of_question(program, tmp), menu_with_a_large_data_file(program, tmp)]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
