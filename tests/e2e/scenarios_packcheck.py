"""The pack checker as a pack maker runs it beside the native build: on a
resource folder and on single files, judged by what it prints and its exit
code."""

import shutil
import subprocess

from harness import RESOURCES

NATIVE_ONLY = ["native"]


def run_packcheck(flavour, cwd, *arguments):
    checker = flavour.program.parent / "orvel-packcheck"
    run = subprocess.run([str(checker), *arguments], cwd=cwd, capture_output=True, text=True, timeout=60)
    return run.returncode, run.stdout, run.stderr


def says_so_when_nothing_is_wrong(flavour, tmpdir):
    """A pack with nothing wrong gets one line, naming what was checked and
    how many files, and code 0; a problem anywhere, or a file that cannot be
    read, gets no such line and keeps its code."""
    shutil.copytree(RESOURCES, tmpdir / "resources")
    broken = tmpdir / "broken.csv"
    broken.write_bytes(b"\xef\xbb\xbf" + (RESOURCES / "chinese.csv").read_bytes())
    cases = [
        # the arguments, the exit code, the whole output (None: any, but no line of success)
        (["resources"], 0, "resources: no problems found in 5 files\n"),
        (["resources/"], 0, "resources/: no problems found in 5 files\n"),
        (["resources/chinese.csv"], 0, "resources/chinese.csv: no problems found in 1 file\n"),
        (["resources/chinese.csv", "resources/book.zip"], 0,
         "resources/chinese.csv, resources/book.zip: no problems found in 2 files\n"),
        (["resources", "resources/book.zip"], 0, "resources, resources/book.zip: no problems found in 6 files\n"),
        (["broken.csv"], 1, None),
        (["resources", "broken.csv"], 1, None),
        (["missing.csv"], 2, "missing.csv: cannot be read\n"),
        (["resources/chinese.csv", "missing.csv"], 2, None),
    ]
    for arguments, code, expected in cases:
        got_code, out, err = run_packcheck(flavour, tmpdir, *arguments)
        assert (got_code, err) == (code, ""), (arguments, got_code, out, err)
        if expected is not None:
            assert out == expected, (arguments, out)
        assert "no problems found" not in out or code == 0, (arguments, out)
    assert "broken.csv:1: begins with a byte-order mark" in run_packcheck(flavour, tmpdir, "broken.csv")[1]


SCENARIOS = [
    ("says_so_when_nothing_is_wrong", says_so_when_nothing_is_wrong, NATIVE_ONLY),
]
