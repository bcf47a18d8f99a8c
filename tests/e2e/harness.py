"""Drives the real installer programs as a person would.

A Session starts one program in a game folder with pipes on its standard
streams, collects what it prints, waits for a text to appear and types a line
only then: the menu drops input that was typed ahead, exactly as on a console.
The Windows program runs under Wine and prints UTF-16LE; the native program
prints UTF-8.  Output is normalised (the Windows text mode's CR LF back to
LF, screen-clearing sequences removed) before it is compared with the
installer's texts.
"""

import atexit
import errno
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time
from dataclasses import dataclass
from enum import IntEnum
from pathlib import Path
from types import SimpleNamespace

ROOT = Path(__file__).resolve().parents[2]

# A test run started in the background by a shell without job control
# (`nohup`, `cmd &` in a script, some CI runners) ignores SIGINT and SIGQUIT,
# and every program started from here would inherit that: a typed Ctrl-C
# would then not reach the installer as it reaches a player's.  Handlers of
# our own are reset to the default when a child execs.
if signal.getsignal(signal.SIGINT) == signal.SIG_IGN:
    signal.signal(signal.SIGINT, signal.default_int_handler)
if signal.getsignal(signal.SIGQUIT) == signal.SIG_IGN:
    signal.signal(signal.SIGQUIT, signal.SIG_DFL)


def process_state(pid):
    """What a process is doing, from /proc, for a message about a signal
    that did not end it: its state, its signal masks (blocked, ignored,
    caught, pending), where it sleeps, and the same for each thread."""
    def read(path):
        try:
            return Path(path).read_text().strip()
        except OSError as error:
            return f"({error.strerror})"

    def summary(folder):
        status = dict(line.split(":\t", 1) for line in read(f"{folder}/status").splitlines() if ":\t" in line)
        fields = " ".join(f"{k}={status.get(k, '?')}" for k in ("State", "SigPnd", "ShdPnd", "SigBlk", "SigIgn", "SigCgt"))
        return f"{fields} wchan={read(f'{folder}/wchan')}"

    lines = [f"process {pid}: {summary(f'/proc/{pid}')}"]
    with_threads = Path(f"/proc/{pid}/task")
    if with_threads.is_dir():
        for task in sorted(with_threads.iterdir(), key=lambda p: int(p.name)):
            lines.append(f"  thread {task.name} ({read(task / 'comm')}): {summary(task)}")
    return "\n".join(lines)


@dataclass(frozen=True)
class Flavour:
    name: str             # "native" or "wine"
    program: Path         # the built program
    exe_name: str         # its file name inside the game folder
    archiver: str         # the file name under which it writes the archiver
    encoding: str
    archiver_library: str = ""  # the library it writes beside the archiver (Windows' 7z.dll)

    @property
    def is_wine(self):
        return self.name == "wine"

    @property
    def archiver_files(self):
        """The archiver's scratch files: the program, then its library."""
        return (self.archiver, self.archiver_library) if self.archiver_library else (self.archiver,)


# Which Windows build runs, and how, as tools/wine-env.sh chose them: the
# PE32 under Wine's 32-bit loader, or under Wine with qemu-i386 emulating
# every 32-bit process, or the PE32+ under wine64.
WINDOWS_PATH = os.environ.get("ORVEL_WINDOWS_PATH", "pe32")
WINDOWS_BUILD = os.environ.get("ORVEL_WIN_FLAVOUR", "win32")
WINE_LOADER = os.environ.get("ORVEL_WINE_LOADER", os.environ.get("ORVEL_WINE", "wine"))
WINE_ARCH = os.environ.get("ORVEL_WINE_ARCH", "x86_64" if WINDOWS_BUILD == "win64" else "i686")
# On the emulated path a Windows program starts through the namespace helper
# that registers qemu-i386 (tools/emulation/run-i386.c).
RUN_I386 = [os.environ[name] for name in ("ORVEL_RUN_I386", "ORVEL_QEMU_I386") if os.environ.get(name)]

# The build folders may be moved (ORVEL_NATIVE_BUILD, ORVEL_WINDOWS_BUILD_DIR)
# so that work in progress can be tried beside a running suite.
NATIVE_BUILD = Path(os.environ.get("ORVEL_NATIVE_BUILD", ROOT / "build/native"))
WINDOWS_BUILD_DIR = Path(os.environ.get("ORVEL_WINDOWS_BUILD_DIR", ROOT / "build" / WINDOWS_BUILD))



def _pack_of_builds():
    """The resource folder that the programs under test carry, as each build
    recorded it: the scenarios judge a program by its own pack, whichever
    that is.  Both builds must carry the same one."""
    folders = {Path(record.read_text().strip())
               for record in (NATIVE_BUILD / "resource-dir.txt", WINDOWS_BUILD_DIR / "resource-dir.txt")
               if record.exists()}
    if len(folders) > 1:
        raise RuntimeError(f"the native and the Windows build carry different packs: {sorted(folders)}")
    return folders.pop() if folders else ROOT / "resources"


# A pack's game folder lies beside its resource folder (sample-game/ beside
# resources/ here; tools/alternative_pack.py makes another pair).
RESOURCES = _pack_of_builds()
SAMPLE_GAME = RESOURCES.parent / "sample-game"

NATIVE = Flavour("native", NATIVE_BUILD / "orvel-installer", "orvel-installer", "7za", "utf-8")
WINE = Flavour("wine", WINDOWS_BUILD_DIR / "OrvelInstaller.exe", "OrvelInstaller.exe", "7za.exe", "utf-16-le",
               "7z.dll")
FLAVOURS = [NATIVE, WINE]

_ESCAPES = re.compile(r"\x1b\[[0-9;?]*[A-Za-z]|\x1b\][^\x07]*\x07|\x0c")


def normalise(text, text_mode):
    """The text as the program meant it: the Windows C runtime's text mode
    turns each LF into CR LF on the way out, so exactly that is undone (a CR
    the program printed itself stays); terminal control sequences go."""
    if text_mode:
        text = text.replace("\r\n", "\n")
    return _ESCAPES.sub("", text)


def wine_environment():
    env = dict(os.environ)
    env.setdefault("WINEPREFIX", str(ROOT / "build/wineprefix"))
    env.setdefault("WINEDEBUG", "-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


_servers = set()
_servers_lock = threading.Lock()


def _keep_server(env, user_prefix):
    """Keeps the prefix's server running, outside any namespace, until this
    process ends.  A server that stayed only a while after its last program
    could end just as a scenario's program starts: that program then starts
    one inside its own namespace, and every later program of the run is
    served by it, which never sees a folder mounted after it (a scenario's
    full disk: "could not open working directory").  The first use ends
    whatever server of the prefix an earlier run left, for the same reason."""
    server = [*user_prefix, env.get("WINESERVER", "wineserver")]
    quiet = dict(env=dict(env), stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with _servers_lock:
        key = (tuple(user_prefix), env.get("WINEPREFIX"))
        if key not in _servers:
            _servers.add(key)
            subprocess.run(server + ["-k"], timeout=60, **quiet)
            atexit.register(subprocess.run, server + ["-k"], timeout=60, **quiet)
        # Again each time: a scenario may have ended the server.
        subprocess.run(server + ["-p"], **quiet)


def wine_command(argv, env, user_prefix=()):
    """The command line that runs Wine with `argv` (a program and its
    arguments) as the user that `user_prefix` (setpriv ...) makes, by the path
    tools/wine-env.sh chose.  On the emulated path the user switch happens
    inside the namespace, and the prefix's server runs outside any namespace
    and as that user, so that it sees every folder a scenario mounts
    (tools/emulation/wine32 says why)."""
    if not RUN_I386:
        return list(user_prefix) + [WINE_LOADER] + list(argv)
    _keep_server(env, user_prefix)
    return RUN_I386 + list(user_prefix) + [WINE_LOADER] + list(argv)


def make_game(tmpdir, velmarra=True, data=False, manual=True, name="game"):
    """A fresh game folder copied from the bundled sample game."""
    game = Path(tmpdir) / name
    game.mkdir(parents=True)
    assets = SAMPLE_GAME / "Velmarra_Data" / "sharedassets0.assets"
    for folder, wanted in (("Velmarra_Data", velmarra), ("Data", data)):
        if wanted:
            (game / folder).mkdir()
            shutil.copyfile(assets, game / folder / "sharedassets0.assets")
    if manual:
        shutil.copytree(SAMPLE_GAME / "TechnicalManual", game / "TechnicalManual")
    return game


_live = threading.local()


def kill_sessions_of_this_thread():
    """Ends every program that this thread's scenario started and left running
    (after a failed wait, say), so that none goes on working in its folder."""
    for session in getattr(_live, "sessions", []):
        session.kill()
    _live.sessions = []


def unmount(path):
    """Ends the programs that the scenario left running in `path`, then
    unmounts it (lazily where it stays busy)."""
    kill_sessions_of_this_thread()
    for _ in range(50):
        if subprocess.run(["umount", str(path)], capture_output=True).returncode == 0:
            return
        time.sleep(0.2)
    subprocess.run(["umount", "-l", str(path)], check=True)


def _start(argv, cwd, env, stdin=subprocess.PIPE):
    """Popen, tried again while the program just copied is "busy": another
    scenario's thread may fork while the copy's file is still open for
    writing, and its child holds that descriptor until it execs."""
    for attempt in range(20):
        try:
            return subprocess.Popen(argv, cwd=cwd, env=env, stdin=stdin, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE)
        except OSError as error:
            if error.errno != errno.ETXTBSY or attempt == 19:
                raise
            time.sleep(0.1)


class Session:
    """One run of an installer program in `game_dir`.

    `start_in`: the folder the program is started from instead of the game
    folder; it is then named by its path from there, as a player types it.
    `stdin`: what the program reads instead of the session's pipe
    (subprocess.DEVNULL, or "closed" for no standard input at all).
    `wrapper`: a command line that runs the program (strace, say).
    `copy_program`: whether the built program is copied into the game
    folder first; by default only when the folder does not hold it yet (a
    copy of an earlier run, a link to the build, or a stand-in made by the
    scenario), so that one being run or linked in is never replaced."""

    def __init__(self, flavour, game_dir, env=None, user=None, group=None, copy_program=None, start_in=None,
                 stdin=subprocess.PIPE, wrapper=None):
        self.flavour = flavour
        self.game_dir = Path(game_dir)
        if copy_program is None:
            copy_program = not os.path.lexists(self.game_dir / flavour.exe_name)
        if copy_program:
            shutil.copy2(flavour.program, self.game_dir / flavour.exe_name)
        program = str(self.game_dir / flavour.exe_name)
        start_in = Path(start_in) if start_in is not None else self.game_dir
        if start_in != self.game_dir:
            program = os.path.join(".", os.path.relpath(program, start_in))
        environment = wine_environment() if flavour.is_wine else dict(os.environ)
        if env:
            environment.update(env)
        user_prefix = []
        if user:
            # An unprivileged run: `user` and `group` by name or number.
            group = group if group is not None else user
            user_prefix = ["setpriv", f"--reuid={user}", f"--regid={group}", "--clear-groups"]
        if flavour.is_wine:
            argv = wine_command([flavour.exe_name if start_in == self.game_dir else program], environment,
                                user_prefix)
        else:
            argv = user_prefix + [program]
        if wrapper:
            argv = list(wrapper) + argv
        if stdin == "closed":
            argv = ["/bin/sh", "-c", 'exec "$0" "$@" <&-'] + argv
            stdin = subprocess.DEVNULL
        self._raw = bytearray()
        self._err = bytearray()
        self._lock = threading.Lock()
        self._cursor = 0
        self.started = time.monotonic()
        self.proc = _start(argv, start_in, environment, stdin)
        self._readers = [threading.Thread(target=self._pump, args=(self.proc.stdout, self._raw), daemon=True),
                         threading.Thread(target=self._pump, args=(self.proc.stderr, self._err), daemon=True)]
        for r in self._readers:
            r.start()
        if not hasattr(_live, "sessions"):
            _live.sessions = []
        _live.sessions.append(self)

    def _pump(self, stream, sink):
        while True:
            chunk = stream.read1(65536) if hasattr(stream, "read1") else stream.read(4096)
            if not chunk:
                return
            with self._lock:
                sink.extend(chunk)

    def output(self):
        with self._lock:
            raw = bytes(self._raw)
        if self.flavour.encoding == "utf-16-le" and len(raw) % 2:
            raw = raw[:-1]
        return normalise(raw.decode(self.flavour.encoding, errors="replace"), self.flavour.is_wine)

    def stderr(self):
        with self._lock:
            raw = bytes(self._err)
        # The Windows program's standard error is narrow text in the C locale.
        return normalise(raw.decode("utf-8", errors="replace"), self.flavour.is_wine)

    def wait_for(self, text, timeout=60):
        """Waits until `text` appears after the cursor; returns what came between."""
        deadline = time.monotonic() + timeout
        while True:
            out = self.output()
            at = out.find(text, self._cursor)
            if at >= 0:
                between = out[self._cursor:at]
                self._cursor = at + len(text)
                return between
            if self.proc.poll() is not None:
                time.sleep(0.2)
                out = self.output()
                if out.find(text, self._cursor) >= 0:
                    continue
                raise AssertionError(f"{self.flavour.name}: program ended (code {self.proc.returncode}) "
                                     f"without printing {text!r}; output after cursor: "
                                     f"{out[self._cursor:][-800:]!r}; stderr: {self.stderr()[-400:]!r}")
            if time.monotonic() > deadline:
                raise AssertionError(f"{self.flavour.name}: timed out waiting for {text!r}; output after "
                                     f"cursor: {out[self._cursor:][-800:]!r}")
            time.sleep(0.05)

    def rest(self):
        """Output after the cursor; moves the cursor to the end."""
        out = self.output()
        between = out[self._cursor:]
        self._cursor = len(out)
        return between

    def type(self, line):
        self.proc.stdin.write(line.encode() + b"\n")
        self.proc.stdin.flush()

    def close_input(self):
        self.proc.stdin.close()

    def finish(self, timeout=60):
        """Waits for the end; returns (exit code, whole output, standard error)."""
        try:
            code = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise AssertionError(f"{self.flavour.name}: still running after {timeout} s; output: "
                                 f"{self.output()[-800:]!r}")
        for r in self._readers:
            r.join(5)
        return code, self.output(), self.stderr()

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def press_key_and_finish(self, timeout=60):
        try:
            self.type("")
        except (BrokenPipeError, OSError):
            pass
        return self.finish(timeout)


# The user nobody's own folder for this run, made when a scenario first needs
# it and removed when the run ends.  It lies in the system's temporary folder,
# not below the checkout: nobody must reach every folder above what it uses,
# and a clone may lie in a folder that only root can enter (root's home).
_nobody_lock = threading.Lock()
_nobody_place = None


def _nobody_folder():
    global _nobody_place
    if _nobody_place is None:
        _nobody_place = Path(tempfile.mkdtemp(prefix="orvel-nobody-"))
        shutil.chown(_nobody_place, "nobody", "nogroup")
        atexit.register(_remove_nobody_folder)
    return _nobody_place


def _remove_nobody_folder():
    """Ends nobody's Wine server of this run's prefix (it would stay a while
    after its last program), then removes the folder."""
    prefix = _nobody_place / "wineprefix"
    if prefix.is_dir():
        subprocess.run(as_nobody([os.environ.get("WINESERVER", "wineserver"), "-k"]),
                       env=nobody_wine_env(prefix, _nobody_place / "home"), cwd=_nobody_place,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    shutil.rmtree(_nobody_place, ignore_errors=True)


def nobody_wine_prefix():
    """A Wine prefix of the user nobody (Wine runs only in a prefix of its
    own user), made once in this run's folder of nobody's, by the first
    scenario that asks; the others wait for it."""
    with _nobody_lock:
        place = _nobody_folder()
        prefix, home = place / "wineprefix", place / "home"
        if not (prefix / "system.reg").exists():
            for folder in (prefix, home):
                folder.mkdir(exist_ok=True)
                shutil.chown(folder, "nobody", "nogroup")
            env = nobody_wine_env(prefix, home)
            # A prefix for the emulated PE32 is a 64-bit one, made by the
            # 64-bit loader inside the emulation (tools/wine-env.sh).
            boot = [os.environ.get("ORVEL_WINE_BOOT_LOADER", WINE_LOADER), "wineboot", "-i"]
            subprocess.run(RUN_I386 + as_nobody(boot), env=env, cwd=place, check=True,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
            subprocess.run(as_nobody([os.environ.get("WINESERVER", "wineserver"), "-w"]), env=env, cwd=place,
                           timeout=120)
    return {"WINEPREFIX": str(prefix), "HOME": str(home)}


def nobody_wine_env(prefix, home):
    env = wine_environment()
    env.update(WINEPREFIX=str(prefix), HOME=str(home))
    return env


def as_nobody(argv):
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] + argv


# The installer's fixed texts come from the table that the programs are built
# from; reading it here keeps the scenarios from holding a copy that drifts.
CONSOLE_TEXTS_FILE = ROOT / "src/core/console_texts.inc"

_TOKEN = re.compile(r'''
    (?P<space>\s+)
  | (?P<comment>//[^\n]*)
  | (?P<string>"(?:[^"\\\n]|\\.)*")
  | (?P<name>[A-Za-z_]\w*)
  | (?P<number>\d+)
  | (?P<punct>[(),])
''', re.VERBOSE)
_STRING_ESCAPES = {"n": "\n", "t": "\t", "\\": "\\", '"': '"'}


def _tokens(source, file):
    at = 0
    while at < len(source):
        match = _TOKEN.match(source, at)
        if not match:
            line = source.count("\n", 0, at) + 1
            raise ValueError(f"{file}:{line}: cannot read {source[at:at + 40]!r}")
        if match.lastgroup not in ("space", "comment"):
            yield match.lastgroup, match.group(), source.count("\n", 0, at) + 1
        at = match.end()


def _unescape(literal, file, line):
    def one(match):
        if match.group(1) not in _STRING_ESCAPES:
            raise ValueError(f"{file}:{line}: escape \\{match.group(1)} is not one the table uses")
        return _STRING_ESCAPES[match.group(1)]
    return re.sub(r"\\(.)", one, literal[1:-1])


def read_console_texts(file=CONSOLE_TEXTS_FILE):
    """The table's texts by name, and its error messages by code number.

    Reads only the shape the table keeps to (see its head): an entry
    ORVEL_TEXT(name, literals) or ORVEL_ERROR_TEXT(enumerator, number,
    literals); adjacent literals are joined.  Anything else is an error, so
    that a change to the table cannot quietly drop a text."""
    tokens = list(_tokens(Path(file).read_text(encoding="utf-8"), file))
    texts, errors = {}, {}
    at = 0

    def take(kind, value=None):
        nonlocal at
        if at >= len(tokens):
            raise ValueError(f"{file}: ends inside an entry")
        got_kind, got, line = tokens[at]
        if got_kind != kind or (value is not None and got != value):
            raise ValueError(f"{file}:{line}: expected {value or kind}, found {got!r}")
        at += 1
        return got, line

    while at < len(tokens):
        macro, line = take("name")
        if macro not in ("ORVEL_TEXT", "ORVEL_ERROR_TEXT"):
            raise ValueError(f"{file}:{line}: unknown entry {macro}")
        take("punct", "(")
        name, _ = take("name")
        take("punct", ",")
        if macro == "ORVEL_ERROR_TEXT":
            number = int(take("number")[0])
            take("punct", ",")
        literal, line = take("string")
        text = _unescape(literal, file, line)
        while at < len(tokens) and tokens[at][0] == "string":
            literal, line = take("string")
            text += _unescape(literal, file, line)
        take("punct", ")")
        table, key = (errors, number) if macro == "ORVEL_ERROR_TEXT" else (texts, name)
        if key in table:
            raise ValueError(f"{file}:{line}: {key} is in the table twice")
        table[key] = text
    return texts, errors


# The installer's error codes by their names in the programs, read from the
# header that defines them: CODE.UndoFailed is 22.  A name that the header
# does not have fails at once (AttributeError), not as a wrong number.
ERRORS_HEADER = ROOT / "src/core/errors.h"

_ENUM_BODY = re.compile(r"\benum\s+ErrorCode\b[^{]*\{(?P<body>.*?)\}\s*;", re.DOTALL)
_ENUMERATOR = re.compile(r"(?P<name>[A-Za-z_]\w*)\s*(?:=\s*(?P<value>\d+))?")


def read_error_codes(file=ERRORS_HEADER):
    """The enumerators of `enum ErrorCode` in `file`, with their values as
    C++ gives them (one more than the previous where none is written)."""
    source = Path(file).read_text(encoding="utf-8")
    match = _ENUM_BODY.search(re.sub(r"//[^\n]*|/\*.*?\*/", " ", source, flags=re.DOTALL))
    if not match:
        raise ValueError(f"{file}: no enum ErrorCode")
    codes, value = {}, -1
    for item in (part.strip() for part in match.group("body").split(",")):
        if not item:
            continue
        enumerator = _ENUMERATOR.fullmatch(item)
        if not enumerator:
            raise ValueError(f"{file}: cannot read the enumerator {item!r} of ErrorCode")
        value = int(enumerator.group("value")) if enumerator.group("value") else value + 1
        codes[enumerator.group("name")] = value
    if not codes:
        raise ValueError(f"{file}: enum ErrorCode has no enumerator")
    return IntEnum("ErrorCode", codes)


CODE = read_error_codes()

_TEXTS, ERROR_MESSAGES = read_console_texts()
# The texts by their names in the programs: TEXT.kMenuPrompt, TEXT.kDone ...
TEXT = SimpleNamespace(**_TEXTS)

MENU_PROMPT = TEXT.kMenuPrompt
INVALID_CHOICE = TEXT.kInvalidChoice
DONE = TEXT.kDone
PRESS_KEY_TO_EXIT = TEXT.kPressKeyToExit
# The last line of the test run's menu, which has no prompt.
TEST_MENU_END = TEXT.kTestMenu.splitlines(keepends=True)[-1]


# The question that choices 3 and 4 ask after the integrity check's line,
# before they change anything.
QUESTIONS = {"3": TEXT.kManualInstallPrompt, "4": TEXT.kManualRestorePrompt}


def start_at_menu(flavour, game_dir, **session):
    """Starts the installer in `game_dir` (`session`: Session's options) and
    waits for the end of its menu, after the notice: the prompt, or in test
    mode (an orveltest in the game folder) the menu's last line, which has
    no prompt.  Input typed before that would be dropped, as on a console."""
    s = Session(flavour, game_dir, **session)
    test_mode = os.path.lexists(Path(game_dir) / "orveltest")
    s.wait_for(TEST_MENU_END if test_mode else MENU_PROMPT, timeout=120)
    return s


def choose_in(session, choice, answer=None, to_question=False):
    """At the menu of a running `session`: types `choice`.  With `answer`,
    or `to_question`, waits for the question of choice 3 or 4, which only
    the checking line may precede; then types `answer` (with `to_question`
    alone the caller answers).  Returns the session."""
    session.type(choice)
    if answer is not None or to_question:
        before = session.wait_for(QUESTIONS[choice], timeout=600)
        assert before == TEXT.kCheckingIntegrity, f"{session.flavour.name}: before the question: {before!r}"
        if answer is not None:
            session.type(answer)
    return session


def choose(flavour, game_dir, choice, answer=None, to_question=False, **session):
    """The menu as a player drives it: starts the installer in `game_dir`,
    waits for its menu and makes `choice` (see choose_in)."""
    return choose_in(start_at_menu(flavour, game_dir, **session), choice, answer, to_question)


def expect_error(session, code, timeout=120):
    """Waits for error `code`'s report, presses a key, checks exit code 1.
    Returns the output printed before the message."""
    before = session.wait_for(ERROR_MESSAGES[code] + PRESS_KEY_TO_EXIT, timeout=timeout)
    exit_code, _, _ = session.press_key_and_finish()
    assert exit_code == 1, f"{session.flavour.name}: exit code {exit_code} after error {code!r}"
    return before


def expect_done(session, timeout=120):
    """Waits for the completion line, presses a key, checks exit code 0.
    Returns the output printed before the completion line."""
    before = session.wait_for(DONE, timeout=timeout)
    exit_code, _, err = session.press_key_and_finish()
    assert exit_code == 0, f"{session.flavour.name}: exit code {exit_code}; stderr {err!r}"
    return before


def snapshot(folder, leave_out=()):
    """Every entry below `folder` by its path from there: a file by its
    bytes, a symbolic link by its target (never followed), a folder by None.
    Left out wherever they lie: the installer programs' copies, and the
    entries named in `leave_out` (a folder with everything in it)."""
    left_out = {NATIVE.exe_name, WINE.exe_name, *leave_out}
    entries = {}
    for top, folders, files in os.walk(folder):
        folders[:] = [name for name in folders if name not in left_out]
        for name in folders + [name for name in files if name not in left_out]:
            path = Path(top) / name
            key = str(path.relative_to(folder))
            if path.is_symlink():
                entries[key] = ("link", os.readlink(path))
            else:
                entries[key] = None if path.is_dir() else path.read_bytes()
    return entries
