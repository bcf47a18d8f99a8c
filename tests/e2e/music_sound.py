"""The native program's music on a real sound server, as a Linux player hears it.

A private PulseAudio (its own runtime folder and socket in a temporary
folder, a null sink, nothing of the machine's own) takes the sound; parec
records the sink's monitor while the program sits at its menu, installs the
game text and ends.  The recording is judged against FluidSynth's own
offline rendering of the song (fluidsynth -F, the SoundFont the program
finds): sound while the program runs, silence within a second of its end,
and pitch content that follows the song at the best offset, per 0.1 s
pitch-class profiles, where the same song a fourth higher must clearly fail.

The same run has a capture library (tests/music/capture/fluidsynth_capture.c)
first on the program's library path, passing every call on to the real
FluidSynth: the synthesizer's messages must be the song's, in order and at
their times (the bound the Windows stream meets), and the stop must come at
the end of the process.

Then the program without the FluidSynth library, and without a SoundFont
(each hidden in a mount namespace of the run's own), with the server still
there: silent, the same screens and exit code, and an end with no wait.

The server is found as the PulseAudio client library finds it: through
PULSE_RUNTIME_PATH alone, and through a client.conf in the run's own home
alone, the program plays.  Nothing of the library reaches standard error:
with a damaged SoundFont first on the list (planted in a mount namespace)
the real library's GLib complaint stays off the console.  And a library that
hangs (tests/music/fake/fluidsynth_stuck.c, whose note-on never returns)
holds up neither the end nor its exit code.
"""

import os
import re
import shutil
import signal
import subprocess
import time
from pathlib import Path

import mido
import numpy as np

import music_e2e
from harness import DONE, NATIVE, ROOT, make_game, start_at_menu

# Where the program looks for a SoundFont, in its order
# (src/platform/fluid_synth_posix.cpp).
SOUNDFONT_PLACES = ["/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                    "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/soundfonts/default.sf2",
                    "/usr/share/soundfonts/FluidR3_GM.sf2"]
CAPTURE_SOURCE = ROOT / "tests" / "music" / "capture" / "fluidsynth_capture.c"
CAPTURE_DIR = ROOT / "build" / "fluid-capture"
STUCK_SOURCE = ROOT / "tests" / "music" / "fake" / "fluidsynth_stuck.c"
STUCK_DIR = ROOT / "build" / "fluid-stuck"
# The sound library's own settings, which a run sets only as its scenario says.
PULSE_SETTINGS = ["PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"]

RATE = 22050
FRAME_S = 0.1
# How long the program sits at its menu with the music playing.
LISTEN_S = 25.0
# A frame of the null sink's monitor is silent below this RMS (of 32768),
# about -70 dBFS: the sink gives exact zeros when nothing plays.
SILENT_RMS = 10.0
# Sound that follows the song: the mean correlation of the pitch-class
# profiles at the best offset at least this (a live rendering against an
# offline one of the same SoundFont gives about 0.4: chorus, reverb and the
# clock's jitter differ), and the same song a fourth higher, at its own best
# offset, below it and below half the song's.
PROFILE_MATCH = 0.3
# From the stop of the synthesizer to the end of the process: the goal is
# reported with the figure; a stop that takes longer than the hang bound
# has hung (a sound server that does not answer), which fails.
STOP_TO_END_GOAL_MS = 50.0
STOP_HANG_MS = 1000.0


def fail(message):
    raise AssertionError(message)


def real_fluidsynth():
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    for soname in ("libfluidsynth.so.3", "libfluidsynth.so.2"):
        found = re.search(rf"^\s*{re.escape(soname)} \(libc6,x86-64\) => (\S+)$", listing, re.M)
        if found:
            return found.group(1)
    fail("the FluidSynth library is not installed (package libfluidsynth3; tools/setup-machine.sh installs it)")


def soundfont():
    for place in SOUNDFONT_PLACES:
        if os.access(place, os.R_OK) and os.path.isfile(place):
            return place
    fail("no General MIDI SoundFont is installed (package timgm6mb-soundfont; tools/setup-machine.sh installs it)")


def build_capture():
    library = CAPTURE_DIR / "libfluidsynth.so.3"
    if not library.exists() or library.stat().st_mtime < CAPTURE_SOURCE.stat().st_mtime:
        CAPTURE_DIR.mkdir(parents=True, exist_ok=True)
        subprocess.run(["gcc", "-O2", "-Wall", "-shared", "-fPIC", "-o", str(library), str(CAPTURE_SOURCE)],
                       check=True)
    return CAPTURE_DIR


def build_stuck():
    library = STUCK_DIR / "libfluidsynth.so.3"
    if not library.exists() or library.stat().st_mtime < STUCK_SOURCE.stat().st_mtime:
        STUCK_DIR.mkdir(parents=True, exist_ok=True)
        subprocess.run(["gcc", "-O2", "-Wall", "-shared", "-fPIC", "-o", str(library), str(STUCK_SOURCE),
                        "-l:libglib-2.0.so.0"], check=True)
    return STUCK_DIR


def unset(names, then=()):
    """A wrapper that runs the program without the sound library's settings
    of this process that the scenario does not give (`names`)."""
    return ["env"] + [f"--unset={name}" for name in names] + ["--"] + list(then)


class PrivatePulse:
    """A PulseAudio of this test alone, as root: its runtime folder, home and
    socket in `folder`, one null sink, no autospawn, no D-Bus."""

    def __init__(self, folder):
        self.folder = Path(folder)
        self.folder.mkdir(mode=0o700)
        self.socket = self.folder / "native"
        (self.folder / "default.pa").write_text(
            "load-module module-null-sink sink_name=orvel rate=44100 channels=2\n"
            "set-default-sink orvel\n"
            f"load-module module-native-protocol-unix socket={self.socket} auth-anonymous=1\n")
        (self.folder / "client.conf").write_text("autospawn = no\n")
        self.env = {"HOME": str(self.folder), "XDG_RUNTIME_DIR": str(self.folder),
                    "XDG_CONFIG_HOME": str(self.folder), "PULSE_SERVER": f"unix:{self.socket}",
                    "PULSE_CLIENTCONFIG": str(self.folder / "client.conf")}
        self.log = self.folder / "pulseaudio.log"
        environment = dict(os.environ, **self.env)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        self.proc = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--disable-shm=yes", "--exit-idle-time=-1",
             "--system=no", "-F", str(self.folder / "default.pa"), f"--log-target=file:{self.log}"],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 15
        while subprocess.run(["pactl", "info"], env=environment, capture_output=True).returncode != 0:
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.close()
                log = self.log.read_text(errors="replace")[-1500:] if self.log.exists() else ""
                fail(f"the private PulseAudio did not start (code {self.proc.returncode}); its log:\n{log}")
            time.sleep(0.2)
        self.environment = environment

    def record(self, path):
        """parec on the null sink's monitor (mono 16-bit at RATE, raw), once
        samples arrive; returns it with the monotonic time of its first
        sample."""
        recorder = subprocess.Popen(["parec", "-d", "orvel.monitor", "--format=s16le", f"--rate={RATE}",
                                     "--channels=1", "--raw", "--latency-msec=20", str(path)],
                                    env=self.environment, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 15
        while not path.exists() or path.stat().st_size < 2 * RATE // 10:
            if recorder.poll() is not None or time.monotonic() > deadline:
                stop_recording(recorder)
                fail(f"parec recorded nothing: {recorder.stderr.read().decode(errors='replace')!r}")
            time.sleep(0.02)
        return recorder, time.monotonic() - path.stat().st_size / (2 * RATE)

    def close(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def stop_recording(recorder):
    recorder.send_signal(signal.SIGINT)
    try:
        recorder.wait(10)
    except subprocess.TimeoutExpired:
        recorder.kill()
        recorder.wait()


def read_raw(path, channels=1):
    samples = np.fromfile(str(path), dtype="<i2").astype(np.float64)
    if channels > 1:
        samples = samples[:len(samples) // channels * channels].reshape(-1, channels).mean(axis=1)
    return samples


def frame_rms(samples):
    step = int(RATE * FRAME_S)
    count = len(samples) // step
    return np.sqrt((samples[:count * step].reshape(count, step) ** 2).mean(axis=1))


def pitch_profiles(samples):
    """One 12-bin pitch-class profile every FRAME_S, from a 4096-sample
    window's power spectrum between 55 Hz and 2 kHz.  Each profile has its
    mean taken away (what every pitch class shares, reverb and noise, says
    nothing of the tune) and unit length; a silent frame's is zero."""
    step, size = int(RATE * FRAME_S), 4096
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    band = (freqs >= 55) & (freqs <= 2000)
    classes = np.round(12 * np.log2(freqs[band] / 440.0)).astype(int) % 12
    padded = np.concatenate([samples, np.zeros(size)])
    count = len(samples) // step
    windows = padded[np.arange(size)[None, :] + step * np.arange(count)[:, None]] * np.hanning(size)
    power = np.abs(np.fft.rfft(windows, axis=1))[:, band] ** 2
    out = np.stack([power[:, classes == c].sum(axis=1) for c in range(12)], axis=1)
    out -= out.mean(axis=1, keepdims=True)
    norms = np.linalg.norm(out, axis=1, keepdims=True)
    return np.divide(out, norms, out=np.zeros_like(out), where=norms > 0)


def best_match(recorded, reference, sounding, max_lag):
    """The best mean cosine of the recording's sounding frames against the
    reference shifted by 0..max_lag frames (the song starts a little after
    the recording), and that shift."""
    best = (-1.0, 0)
    frames = np.flatnonzero(sounding)
    for lag in range(max_lag + 1):
        at = frames[(frames - lag >= 0) & (frames - lag < len(reference))]
        if len(at) < len(frames) // 2:
            continue
        score = float(np.mean(np.sum(recorded[at] * reference[at - lag], axis=1)))
        best = max(best, (score, lag))
    return best


def render(song, font, out):
    """FluidSynth's own offline rendering: mono samples at RATE."""
    raw = out.with_suffix(".raw")
    subprocess.run(["fluidsynth", "-n", "-i", "-q", "-F", str(raw), "-T", "raw", "-O", "s16", "-r", str(RATE),
                    font, str(song)], check=True, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return read_raw(raw, channels=2)


def transposed(song, out, semitones):
    midi = mido.MidiFile(str(song))
    for track in midi.tracks:
        for i, message in enumerate(track):
            if message.type in ("note_on", "note_off") and message.channel != 9:
                track[i] = message.copy(note=min(127, message.note + semitones))
    midi.save(str(out))
    return out


def check_messages(log_path, end_time):
    """The capture log against the song: order, timing, and the stop at the end."""
    entries = music_e2e.read_log(log_path)
    shorts = [(ms, value) for ms, kind, value in entries if kind == "short"]
    stops = [ms for ms, kind, _ in entries if kind == "silence"]
    expected = music_e2e.expected_messages()
    if len(shorts) < 1000:
        fail(f"only {len(shorts)} messages went to the synthesizer")
    for i, (_, value) in enumerate(shorts):
        if value != expected[i][1]:
            fail(f"message {i}: sent {value:06x}, the song has {expected[i][1]:06x}")
    # Counted from where the song started: the median offset, so that a late
    # first message does not count against all the others.
    offsets = np.array([ms - expected[i][0] for i, (ms, _) in enumerate(shorts)])
    off = sorted(np.abs(offsets - np.median(offsets)))
    p99, worst = off[int(0.99 * (len(off) - 1))], off[-1]
    print(f"     {len(shorts)} messages to the synthesizer; timing off by {p99:.1f} ms at the 99th percentile, "
          f"{worst:.1f} ms at most")
    if p99 > music_e2e.TIMING_TOLERANCE_MS:
        fail(f"1% of the messages are more than {p99:.1f} ms off")
    if worst > music_e2e.STALL_LIMIT_MS:
        fail(f"a message is {worst:.1f} ms off")
    if not stops or stops[0] < shorts[-1][0]:
        fail("the synthesizer was not silenced after the last message")
    stop_to_end = end_time * 1000 - stops[0]
    verdict = "met" if stop_to_end <= STOP_TO_END_GOAL_MS else "MISSED, a busy machine?"
    print(f"     the process ended {stop_to_end:.1f} ms after the synthesizer was silenced "
          f"(goal {STOP_TO_END_GOAL_MS:.0f} ms: {verdict})")
    if stop_to_end > STOP_HANG_MS:
        fail(f"the process ended {stop_to_end:.0f} ms after the stop: the stop hangs")


def check_recording(samples, started, ended, tmp):
    """The recording (from `started`, monotonic seconds) against FluidSynth's
    rendering of the song; the program ended at `ended`."""
    font = soundfont()
    rms = frame_rms(samples)
    end_frame = int((ended - started) / FRAME_S)
    quiet_from = end_frame + int(1.0 / FRAME_S)
    if len(rms) < quiet_from + 5:
        fail(f"the recording is {len(rms) * FRAME_S:.1f} s long, the program ended at {ended - started:.1f} s")
    playing = rms[:end_frame]
    sounding = playing > SILENT_RMS
    first = int(np.argmax(sounding)) if sounding.any() else -1
    if first < 0:
        fail("nothing was heard while the program ran")
    share = float(sounding[first:].mean())
    after = rms[quiet_from:]
    print(f"     sound from {first * FRAME_S:.1f} s: {100 * share:.0f}% of the 0.1 s frames to the end at "
          f"{ended - started:.1f} s (median RMS {np.median(playing[first:]):.0f}); after the end's second "
          f"{len(after) * FRAME_S:.1f} s at RMS {after.max():.1f} at most")
    if share < 0.9:
        fail(f"sound in only {100 * share:.0f}% of the frames while the program ran")
    if after.max() > SILENT_RMS:
        fail(f"sound {(quiet_from + int(np.argmax(after > SILENT_RMS))) * FRAME_S - (ended - started):.1f} s "
             "after the program ended")

    recorded = pitch_profiles(samples[:end_frame * int(RATE * FRAME_S)])
    song = render(music_e2e.SONG, font, tmp / "song")
    other = render(transposed(music_e2e.SONG, tmp / "other.mid", 5), font, tmp / "other")
    max_lag = int(5.0 / FRAME_S)
    mask = np.zeros(len(recorded), dtype=bool)
    mask[first:] = True
    score, lag = best_match(recorded, pitch_profiles(song), mask, max_lag)
    other_score, other_lag = best_match(recorded, pitch_profiles(other), mask, max_lag)
    print(f"     pitch-class profiles against FluidSynth's rendering ({Path(font).name}): {score:.2f} at "
          f"{lag * FRAME_S:.1f} s; the song a fourth higher: {other_score:.2f}")
    if score < PROFILE_MATCH:
        fail(f"the sound does not follow the song: {score:.2f} at best, {PROFILE_MATCH} wanted")
    if other_score >= PROFILE_MATCH or other_score > score / 2:
        fail(f"another tune matches nearly as well ({other_score:.2f} against {score:.2f})")


def with_sound_server(tmp):
    library, font = real_fluidsynth(), soundfont()
    print(f"     FluidSynth {library}, SoundFont {font}, a private PulseAudio with a null sink")
    pulse = PrivatePulse(tmp / "pulse")
    try:
        game = make_game(tmp)
        recording = tmp / "recording.raw"
        capture_log = tmp / "synth.log"
        recorder, started = pulse.record(recording)
        env = dict(pulse.env, LD_LIBRARY_PATH=str(build_capture()), FLUID_CAPTURE_REAL=library,
                   FLUID_CAPTURE_LOG=str(capture_log))
        session = start_at_menu(NATIVE, game, env=env)
        time.sleep(max(0.0, LISTEN_S - (time.monotonic() - started)))
        code, err, took = music_e2e.finish_after_install(session)
        ended = time.monotonic()
        time.sleep(2.0)
        stop_recording(recorder)
        if code != 0:
            fail(f"exit code {code}; stderr {err!r}")
        if session.output().count(DONE) != 1 or err.strip():
            fail(f"output or standard error changed: {err!r}")
        print(f"     ended {1000 * took:.0f} ms after the last key")
        check_messages(capture_log, ended)
        check_recording(read_raw(recording), started, ended, tmp)
    finally:
        pulse.close()


def hidden(paths, empty):
    """A wrapper that runs the program in a mount namespace of its own where
    `paths` (files or folders) are empty, `empty` being an empty folder."""
    mounts = " && ".join(f"mount --bind {'/dev/null' if os.path.isfile(p) else empty} {p}" for p in paths)
    return ["unshare", "-m", "sh", "-c", f'{mounts} && exec "$@"', "sh"]


def silent_without(what):
    def run(tmp):
        if what == "library":
            listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
            paths = sorted(set(re.findall(r"=> (\S*libfluidsynth\.so\.[23])$", listing, re.M)))
        else:
            paths = [p for p in ("/usr/share/sounds/sf2", "/usr/share/soundfonts") if os.path.isdir(p)]
        if not paths:
            fail(f"nothing to hide: is the {what} installed at all?")
        print(f"     hidden: {' '.join(paths)}")
        pulse = PrivatePulse(tmp / "pulse")
        try:
            game = make_game(tmp)
            recording = tmp / "recording.raw"
            recorder, started = pulse.record(recording)
            empty = tmp / "empty"
            empty.mkdir()
            session = start_at_menu(NATIVE, game, env=pulse.env, wrapper=hidden(paths, empty))
            code, err, took = music_e2e.finish_after_install(session)
            ended = time.monotonic()
            time.sleep(0.5)
            stop_recording(recorder)
            if code != 0:
                fail(f"exit code {code}")
            if not session.output().endswith(DONE):
                fail(repr(session.output()[-200:]))
            if err.strip():
                fail(f"standard error: {err!r}")
            rms = frame_rms(read_raw(recording))
            print(f"     ended {1000 * took:.0f} ms after the last key; {len(rms) * FRAME_S:.1f} s recorded, "
                  f"RMS {rms.max() if len(rms) else 0:.1f} at most")
            if len(rms) < int((ended - started) / FRAME_S) - 10:
                fail("the recording is shorter than the run")
            if (rms > SILENT_RMS).any():
                fail("sound was heard")
            if took > music_e2e.EXIT_LIMIT_S:
                fail(f"{took:.1f} s from the last key to the end")
        finally:
            pulse.close()
    return run


def heard_through(how):
    """The server reached only as `how` says, in a home of the run's own:
    "runtime-path", its folder in PULSE_RUNTIME_PATH; "client-conf", a
    default-server in the user's client.conf.  The program plays."""
    def run(tmp):
        pulse = PrivatePulse(tmp / "pulse")
        try:
            home, runtime = tmp / "home", tmp / "runtime"
            (home / ".config" / "pulse").mkdir(parents=True)
            runtime.mkdir(mode=0o700)
            settings = "autospawn = no\n"
            env = {"HOME": str(home), "XDG_CONFIG_HOME": str(home / ".config"), "XDG_RUNTIME_DIR": str(runtime)}
            if how == "runtime-path":
                env["PULSE_RUNTIME_PATH"] = str(pulse.folder)
            else:
                settings += f"default-server = unix:{pulse.socket}\n"
            (home / ".config" / "pulse" / "client.conf").write_text(settings)
            game = make_game(tmp)
            recording = tmp / "recording.raw"
            recorder, started = pulse.record(recording)
            session = start_at_menu(NATIVE, game, env=env,
                                    wrapper=unset(n for n in PULSE_SETTINGS if n not in env))
            time.sleep(max(0.0, 6.0 - (time.monotonic() - started)))
            code, err, took = music_e2e.finish_after_install(session)
            ended = time.monotonic()
            time.sleep(0.5)
            stop_recording(recorder)
            if code != 0 or err.strip():
                fail(f"exit code {code}; stderr {err!r}")
            rms = frame_rms(read_raw(recording))[:int((ended - started) / FRAME_S)]
            sounding = int((rms > SILENT_RMS).sum())
            print(f"     sound in {sounding} of {len(rms)} frames while the program ran; ended {1000 * took:.0f} ms "
                  "after the last key")
            if sounding < len(rms) // 4:
                fail("the program did not play through the server")
        finally:
            pulse.close()
    return run


def damaged_soundfont(tmp):
    """A damaged SoundFont first on the program's list (planted over the
    first folder of the list in a mount namespace of the run's own), the
    real library: silent, and none of the library's complaints on standard
    error."""
    folder = next((Path(p).parent for p in SOUNDFONT_PLACES if Path(p).parent.is_dir()), None)
    if folder is None:
        fail("no SoundFont folder to plant the damaged one in: is a SoundFont installed at all?")
    planted = tmp / "planted"
    planted.mkdir()
    first = next(Path(p) for p in SOUNDFONT_PLACES if Path(p).parent == folder)
    (planted / first.name).write_bytes(b"RIFF\x10\x00\x00\x00sfbkLIST" + bytes(range(256)) * 8)
    pulse = PrivatePulse(tmp / "pulse")
    try:
        game = make_game(tmp)
        wrapper = ["unshare", "-m", "sh", "-c", f'mount --bind {planted} {folder} && exec "$@"', "sh"]
        session = start_at_menu(NATIVE, game, env=pulse.env, wrapper=wrapper)
        code, err, took = music_e2e.finish_after_install(session)
        print(f"     {first} damaged; ended {1000 * took:.0f} ms after the last key")
        if code != 0 or not session.output().endswith(DONE):
            fail(f"exit code {code}; {session.output()[-200:]!r}")
        if err.strip():
            fail(f"the library spoke on standard error: {err!r}")
    finally:
        pulse.close()


def stuck_library(tmp):
    """A FluidSynth whose note-on never returns: the program ends within the
    bound after the last key with its usual code, and the fake's own log
    lines and GLib complaint stay off standard error."""
    game = make_game(tmp)
    mark = tmp / "stuck"
    # A network server is trusted without a connection, and the fake never
    # makes one: the program takes the fake's driver at its word.
    env = {"LD_LIBRARY_PATH": str(build_stuck()), "FAKE_FLUID_STUCK": str(mark), "PULSE_SERVER": "tcp:127.0.0.1:9",
           "HOME": str(tmp), "XDG_CONFIG_HOME": str(tmp), "XDG_RUNTIME_DIR": str(tmp)}
    session = start_at_menu(NATIVE, game, env=env, wrapper=unset(n for n in PULSE_SETTINGS if n not in env))
    deadline = time.monotonic() + 10
    while not mark.exists():
        if time.monotonic() > deadline:
            fail("the fake library was never stuck in a note: was it loaded?")
        time.sleep(0.05)
    code, err, took = music_e2e.finish_after_install(session)
    print(f"     the synthesizer stuck in a note; ended {1000 * took:.0f} ms after the last key, code {code}")
    if code != 0 or not session.output().endswith(DONE):
        fail(f"exit code {code}; {session.output()[-200:]!r}")
    if err.strip():
        fail(f"standard error: {err!r}")
    if took > music_e2e.EXIT_LIMIT_S:
        fail(f"{took:.1f} s from the last key to the end")


SCENARIOS = [
    ("sound-native", with_sound_server),
    ("runtime-path-native", heard_through("runtime-path")),
    ("client-conf-native", heard_through("client-conf")),
    ("damaged-soundfont-native", damaged_soundfont),
    ("stuck-library-native", stuck_library),
    ("no-library-native", silent_without("library")),
    ("no-soundfont-native", silent_without("soundfont")),
]
