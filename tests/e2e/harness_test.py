"""Unit tests of the harness itself: the menu driver's sequence, run against
a stand-in program through the Flavour and Session the scenarios use; the
folder snapshot; the error codes read from the C++ header.

    /usr/bin/python3 -m unittest discover -s tests/e2e -p '*_test.py'
"""

import json
import os
import shutil
import sys
import tempfile
import textwrap
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))

import harness  # noqa: E402
from harness import CODE, DONE, MENU_PROMPT, QUESTIONS, TEST_MENU_END, TEXT, Flavour  # noqa: E402

# A stand-in for the installer that behaves as the menu does where it
# matters to the driver: each prompt appears after a pause, and input that
# arrived before it is dropped, so a driver that types ahead hangs here as
# it would with the real program.  It notes each line it took in `taken`.
STAND_IN = textwrap.dedent('''\
    #!/usr/bin/python3
    import json, os, select, sys, time
    texts = json.loads(open("texts.json").read())

    def show(text):
        sys.stdout.write(text)
        sys.stdout.flush()

    def read_line():
        line = b""
        while not line.endswith(b"\\n"):
            byte = os.read(0, 1)
            if not byte:
                sys.exit(3)
            line += byte
        return line.decode().rstrip("\\n")

    def ask(text):
        time.sleep(0.3)
        while select.select([0], [], [], 0)[0]:
            if not os.read(0, 4096):
                break
        show(text)
        line = read_line()
        with open("taken", "a") as taken:
            taken.write(line + "\\n")

    ask(texts["menu_end"])
    time.sleep(0.3)
    show(texts["before_question"])
    ask(texts["question"])
    show(texts["done"])
    read_line()
    ''')



class DriverTest(unittest.TestCase):
    def setUp(self):
        self.folder = Path(tempfile.mkdtemp(prefix="orvel-harness-test-"))
        self.addCleanup(shutil.rmtree, self.folder, True)
        program = self.folder / "stand-in"
        program.write_text(STAND_IN)
        program.chmod(0o755)
        self.flavour = Flavour("native", program, "stand-in", "7za", "utf-8")
        self.game = self.folder / "game"
        self.game.mkdir()

    def stand_in_shows(self, before_question):
        test_mode = (self.game / "orveltest").exists()
        texts = {"menu_end": TEST_MENU_END if test_mode else MENU_PROMPT, "before_question": before_question,
                 "question": QUESTIONS["3"], "done": DONE}
        (self.game / "texts.json").write_text(json.dumps(texts))

    def taken(self):
        return (self.game / "taken").read_text().splitlines()

    def test_each_line_is_typed_once_its_prompt_is_shown(self):
        for test_mode in (False, True):
            with self.subTest(test_mode=test_mode):
                if test_mode:
                    (self.game / "orveltest").mkdir()
                (self.game / "taken").unlink(missing_ok=True)
                self.stand_in_shows(TEXT.kCheckingIntegrity)
                harness.expect_done(harness.choose(self.flavour, self.game, "3", "Y"), timeout=30)
                self.assertEqual(self.taken(), ["3", "Y"])

    def test_anything_but_the_checking_line_before_the_question_fails(self):
        self.stand_in_shows("something else\n" + TEXT.kCheckingIntegrity)
        session = harness.start_at_menu(self.flavour, self.game)
        with self.assertRaisesRegex(AssertionError, "before the question: 'something else"):
            harness.choose_in(session, "3", "Y")
        self.assertEqual(self.taken(), ["3"])
        session.kill()

    def test_a_program_already_in_the_folder_is_not_replaced(self):
        self.stand_in_shows(TEXT.kCheckingIntegrity)
        os.symlink(self.flavour.program, self.game / self.flavour.exe_name)
        harness.expect_done(harness.choose(self.flavour, self.game, "3", "Y"), timeout=30)
        self.assertTrue((self.game / self.flavour.exe_name).is_symlink())


class SnapshotTest(unittest.TestCase):
    def test_files_folders_and_links_as_they_are(self):
        folder = Path(tempfile.mkdtemp(prefix="orvel-harness-test-"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "sub" / "empty").mkdir(parents=True)
        (folder / "sub" / "a.txt").write_bytes(b"a")
        (folder / "sub" / "to-a").symlink_to("a.txt")
        (folder / "to-sub").symlink_to("sub")
        (folder / "orvel.lock").write_bytes(b"")
        (folder / "sub" / harness.WINE.exe_name).write_bytes(b"MZ")
        (folder / harness.NATIVE.exe_name).write_bytes(b"\x7fELF")
        self.assertEqual(harness.snapshot(folder, leave_out=["orvel.lock"]), {
            "sub": None,
            "sub/empty": None,
            "sub/a.txt": b"a",
            "sub/to-a": ("link", "a.txt"),
            "to-sub": ("link", "sub"),
        })


class ErrorCodesTest(unittest.TestCase):
    def header(self, text):
        folder = Path(tempfile.mkdtemp(prefix="orvel-harness-test-"))
        self.addCleanup(shutil.rmtree, folder, True)
        (folder / "errors.h").write_text(text)
        return harness.read_error_codes(folder / "errors.h")

    def test_enumerators_by_their_values_as_cpp_gives_them(self):
        codes = self.header(textwrap.dedent("""\
            enum Other { Stray = 7 };
            enum ErrorCode : std::int32_t {
              First = 1,
              Second,  // one more than the previous
              /* Retired = 3, */
              // Gone = 4,
              Tenth = 10,
              Eleventh
            };
            """))
        self.assertEqual({code.name: int(code) for code in codes}, {"First": 1, "Second": 2, "Tenth": 10,
                                                                    "Eleventh": 11})

    def test_a_header_it_cannot_read_fails_loudly(self):
        for text in ("enum Other { A = 1 };\n", "enum ErrorCode { A = 1, B = C + 1 };\n"):
            with self.subTest(text=text), self.assertRaises(ValueError):
                self.header(text)

    def test_the_installers_codes_are_read(self):
        self.assertEqual(CODE.UndoFailed, 22)
        with self.assertRaises(AttributeError):
            CODE.NoSuchCode  # noqa: B018 - the lookup is the test


if __name__ == "__main__":
    unittest.main()
