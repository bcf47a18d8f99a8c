#!/usr/bin/env python3
"""When the status line of menu choice 3 reaches a terminal, against the
prompt that follows the digest of a 1 GiB package.

    bench/status_lines.py [PROGRAM]    (default: build/native/orvel-installer,
                                        built first so that it is current)

Starts the installer on a pseudo-terminal in a copy of the sample game whose
TechnicalManual/package.nw is 1 GiB (so its digest differs and the question
follows), types 3 at the menu and stamps the arrival of every line.  Target:
the line "正在校验..." arrives at least 1.0 s before the question, that is
while the digest still runs.  Exits non-zero when the target is missed.
"""

import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
PACKAGE_SIZE = 1 << 30
TARGET_SECONDS = 1.0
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


def main():
    if len(sys.argv) > 1:
        program = Path(sys.argv[1]).resolve()
    else:
        subprocess.run([str(ROOT / "tools/build.sh"), "native", "--target", "installer"], check=True,
                       stdout=subprocess.DEVNULL)
        program = ROOT / "build/native/orvel-installer"
    with tempfile.TemporaryDirectory(prefix="orvel-status-") as tmp:
        game = Path(tmp) / "game"
        shutil.copytree(ROOT / "sample-game", game)
        package = game / "TechnicalManual" / "package.nw"
        with open(package, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(PACKAGE_SIZE // len(block)):
                f.write(block)
        with open(package, "rb") as f:  # warm, as a player's second try would be
            while f.read(1 << 24):
                pass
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
    return 0 if ahead >= TARGET_SECONDS else 1


if __name__ == "__main__":
    sys.exit(main())
