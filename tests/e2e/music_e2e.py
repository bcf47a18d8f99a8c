"""The background music, end to end, as a person runs the installer.

With a MIDI device: the Windows program under Wine, with the project's capture
MIDI mapper (tests/music/capture) in place of Wine's own, plays the
song while the user sits at the menu for a little more than one pass, then
installs the game text and leaves.  The mapper's log must show the song's
channel messages in the order and at the times that an independent decoding
of the file gives (tests/music/predict_stream.py), across the loop back to
the start, and a stop at the end that does not sit out the player's 2000 ms
bound.

Without a MIDI device: the Windows program under plain Wine, and the native
program, run an operation and end at once after the last key, with nothing
about music on the console.

With a sound server (--sound): the native program plays through FluidSynth
on a private PulseAudio with a null sink, while the sink's monitor is
recorded; see music_sound.py.  Run by tests/suites/46-music-sound.sh.

Timing is measured, so the runs go one at a time, not in parallel with the
other scenarios: each is a case of tests/e2e/test_e2e.py's test_music,
marked `music` (suite 45) or `sound` (suite 46), which a plain pytest run
leaves out (pytest tests/e2e -m music -k no-device).
"""

import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE))
sys.path.insert(0, str(HERE.parent / "music"))

import mido  # noqa: E402

import predict_stream  # noqa: E402
from harness import DONE, NATIVE, ROOT, WINE, WINE_ARCH, start_at_menu, make_game  # noqa: E402

SONG = ROOT / "resources" / "song.mid"


# The capture mapper is the project's own (tests/music/capture), built for
# the width of the Windows program under test.
CAPTURE_SOURCE = ROOT / "tests" / "music" / "capture" / "midimap.c"
CAPTURE_DLL = ROOT / "build" / f"midi-capture-{WINE_ARCH}" / "midimap.dll"

# Wine's stream player waits by the millisecond clock: 99% of the messages
# must sound within this much of their time in the song, counted from the
# first message ...
TIMING_TOLERANCE_MS = 20.0
# ... and none further off than a stall of a loaded machine.
STALL_LIMIT_MS = 250.0
# Stopping the device at the end: nowhere near the player's 2000 ms bound.
STOP_LIMIT_MS = 1000.0
# From the last key press to the end of the native process.
EXIT_LIMIT_S = 1.5
WINE_DEBUG_LINE = re.compile(r"^\d+\.\d+:[0-9a-f]{4}:(trace|err|warn|fixme):")
WINMM_CALL = re.compile(r"^(\d+\.\d+):[0-9a-f]{4}:trace:winmm:(\w+) ")


def expected_messages():
    """The song's short messages over two passes: (ms after the first, message)."""
    division = mido.MidiFile(str(SONG)).ticks_per_beat
    micros, tempo, out = 0.0, 500000, []
    for buffer in predict_stream.predict(str(SONG), 2):
        for delta, word in buffer.records:
            micros += delta * tempo / division  # a delta runs at the tempo before its record
            kind = word >> 24 & 0x3F
            if kind == 1:
                tempo = word & 0xFFFFFF
            elif kind == 0:
                out.append((micros / 1000.0, word & 0xFFFFFF))
    first = out[0][0]
    return [(ms - first, message) for ms, message in out]


def messages_per_pass():
    midi = mido.MidiFile(str(SONG))
    return sum(1 for track in midi.tracks for m in track if not m.is_meta and m.type != "sysex")


def read_log(path):
    entries = []
    if path.exists():
        for line in path.read_text().splitlines():
            parts = line.split()
            if len(parts) == 3:
                entries.append((float(parts[0]), parts[1], int(parts[2], 16)))
    return entries


def build_capture_mapper():
    if not CAPTURE_DLL.exists() or CAPTURE_DLL.stat().st_mtime < CAPTURE_SOURCE.stat().st_mtime:
        CAPTURE_DLL.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([f"{WINE_ARCH}-w64-mingw32-gcc", "-O2", "-Wall", "-shared", "-Wl,--kill-at", "-static-libgcc",
                        "-o", str(CAPTURE_DLL), str(CAPTURE_SOURCE), "-lwinmm"], check=True)
    return CAPTURE_DLL


def finish_after_install(session):
    """Chooses 1, waits for the completion line, presses the last key;
    returns (exit code, stderr, seconds from the key to the end)."""
    session.type("1")
    session.wait_for(DONE, timeout=120)
    pressed = time.monotonic()
    code, _, err = session.press_key_and_finish(timeout=60)
    return code, err, time.monotonic() - pressed


def with_capture_device(tmp):
    dll = build_capture_mapper()
    game = make_game(tmp)
    shutil.copy(dll, game / "midimap.dll")
    log = tmp / "midi.log"
    env = {"WINEDLLOVERRIDES": "mscoree,mshtml=;midimap=n",
           "FAKE_MIDI_LOG": "Z:" + str(log).replace("/", "\\")}
    expected = expected_messages()
    per_pass = messages_per_pass()
    pass_ms = expected[per_pass][0]

    session = start_at_menu(WINE, game, env=env)
    # Sit at the menu until the song has looped and played on a few seconds.
    deadline = time.monotonic() + pass_ms / 1000.0 + 90
    while True:
        shorts = [e for e in read_log(log) if e[1] == "short"]
        if shorts and shorts[-1][0] - shorts[0][0] > pass_ms + 4000:
            break
        assert time.monotonic() < deadline, f"the song did not get past its loop: {len(shorts)} messages logged"
        time.sleep(1)
    code, err, _ = finish_after_install(session)
    assert code == 0, f"exit code {code}; stderr {err!r}"

    entries = read_log(log)
    kinds = [kind for _, kind, _ in entries]
    assert kinds[0] == "open", kinds[:3]
    last_short = max(i for i, k in enumerate(kinds) if k == "short")
    resets = [i for i, k in enumerate(kinds) if k == "reset" and i > last_short]
    closes = [i for i, k in enumerate(kinds) if k == "close" and i > last_short]
    assert resets and closes, f"no reset and close after the music: {kinds[last_short:]}"
    shorts = [(ms, value) for ms, kind, value in entries[:last_short + 1] if kind == "short"]

    # Order: exactly the song's messages, from its first one on, past the loop.
    assert len(shorts) > per_pass, f"{len(shorts)} messages, one pass has {per_pass}"
    assert len(shorts) <= len(expected)
    for i, (_, value) in enumerate(shorts):
        assert value == expected[i][1], (f"message {i}: played {value:06x}, the song has {expected[i][1]:06x} "
                                         f"(pass {1 + i // per_pass})")
    # Times, counted from the first message: nearly all close to the song,
    # none far off (a busy machine stalls Wine's player now and then, and it
    # catches up at once).
    start = shorts[0][0]
    off = sorted(abs(shorts[i][0] - start - expected[i][0]) for i in range(len(shorts)))
    p99, worst = off[int(0.99 * (len(off) - 1))], off[-1]
    print(f"     {len(shorts)} messages ({per_pass} a pass); timing off by {p99:.1f} ms at the 99th "
          f"percentile, {worst:.1f} ms at most")
    assert p99 <= TIMING_TOLERANCE_MS, f"1% of the messages are more than {p99:.1f} ms off"
    assert worst <= STALL_LIMIT_MS, f"a message is {worst:.1f} ms off"
    # The stop at the end: reset and close follow each other at once.
    stop_ms = entries[closes[0]][0] - entries[resets[0]][0]
    print(f"     stop: {stop_ms:.1f} ms from the reset to the close")
    assert stop_ms < STOP_LIMIT_MS, f"the stop took {stop_ms:.0f} ms"


def own_stderr(err):
    """What the program itself wrote to standard error: Wine's debug lines and
    its sound driver's complaints about the missing sound card left out."""
    return [line for line in err.splitlines()
            if line.strip() and not line.startswith("ALSA lib ") and not WINE_DEBUG_LINE.match(line)]


def without_device(flavour):
    def run(tmp):
        game = make_game(tmp)
        # Under Wine the multimedia library's trace shows the stream calls
        # with their times; Wine's own exit takes seconds, so that is the
        # clock to read.
        env = {"WINEDEBUG": "-all,+timestamp,+winmm"} if flavour.is_wine else None
        session = start_at_menu(flavour, game, env=env)
        code, err, took = finish_after_install(session)
        assert code == 0, f"exit code {code}"
        assert session.output().endswith(DONE), repr(session.output()[-200:])
        assert not own_stderr(err), f"standard error: {own_stderr(err)!r}"
        if flavour.is_wine:
            calls = [(float(m.group(1)), m.group(2)) for m in map(WINMM_CALL.match, err.splitlines()) if m]
            names = [name for _, name in calls]
            assert "midiStreamOpen" in names and "midiStreamStop" in names, names
            assert "midiStreamClose" not in names, "the stream must never have opened"
            stop = next(t for t, name in calls if name == "midiStreamStop")
            detach = calls[-1]
            assert detach[1] == "DllMain", calls[-3:]
            print(f"     process detached {1000 * (detach[0] - stop):.0f} ms after the stop")
            assert detach[0] - stop < STOP_LIMIT_MS / 1000, f"{detach[0] - stop:.1f} s between stop and exit"
        else:
            print(f"     ended {took:.2f} s after the last key")
            assert took < EXIT_LIMIT_S, f"{took:.1f} s from the last key to the end"
    return run


SCENARIOS = [
    ("capture-device-wine", with_capture_device),
    ("no-device-wine", without_device(WINE)),
    ("no-device-native", without_device(NATIVE)),
]
