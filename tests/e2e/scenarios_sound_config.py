"""The native program with a sound configuration that the PulseAudio client
library cannot finish reading: a client.conf that includes itself, and a
drop-in of its client.conf.d folder that includes itself.  In such a file
the library recurses until the music thread's stack is gone, and the
program would die before its menu.  The program must reach
its menu, install the game text the player chose and end as usual, silent,
with nothing of the library on standard error.

Each run has a home of its own in the scenario's folder, and none of this
process's sound settings: the library finds the user's client.conf there,
as on a player's machine.  The real FluidSynth and a SoundFont must be
installed (tools/setup-machine.sh installs them): without them nothing would
ever start the library, and the scenario would prove nothing."""

import os
import re
import resource
import subprocess

from harness import DONE, choose_in, make_game, start_at_menu

NATIVE_ONLY = ["native"]
# The sound library's settings, of which a run keeps none of this process's.
PULSE_SETTINGS = ["PULSE_SERVER", "PULSE_RUNTIME_PATH", "PULSE_CLIENTCONFIG", "PULSE_CONFIG_PATH",
                  "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"]
# Nothing listens there: were the library ever to get past the file, it
# would find no server.
SERVER = "default-server = tcp:127.0.0.1:1\n"
# Enough open files for the library's recursion to use up the thread's
# stack: 1024, a common default, is too few.
OPEN_FILES = 65536
# Where the program looks for a SoundFont (src/platform/fluid_synth_posix.cpp).
SOUNDFONT_PLACES = ["/usr/share/sounds/sf2/default-GM.sf2", "/usr/share/sounds/sf2/FluidR3_GM.sf2",
                    "/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/soundfonts/default.sf2",
                    "/usr/share/soundfonts/FluidR3_GM.sf2"]


def assert_music_would_start():
    listing = subprocess.run(["ldconfig", "-p"], capture_output=True, text=True).stdout
    assert re.search(r"^\s*libfluidsynth\.so\.[23] ", listing, re.M), \
        "the FluidSynth library is not installed (package libfluidsynth3; tools/setup-machine.sh installs it)"
    assert any(os.path.isfile(p) and os.access(p, os.R_OK) for p in SOUNDFONT_PLACES), \
        "no General MIDI SoundFont is installed (package timgm6mb-soundfont; tools/setup-machine.sh installs it)"


def looping_config(form):
    """`form`: "self", a client.conf that names a server after including
    itself; "drop-in", a client.conf that names the server and a
    client.conf.d/a.conf that includes itself."""
    def run(flavour, tmpdir):
        assert_music_would_start()
        home, runtime = tmpdir / "home", tmpdir / "runtime"
        pulse = home / ".config" / "pulse"
        pulse.mkdir(parents=True)
        runtime.mkdir(mode=0o700)
        conf = pulse / "client.conf"
        if form == "self":
            conf.write_text(f".include {conf}\n{SERVER}")
        else:
            conf.write_text(SERVER)
            (pulse / "client.conf.d").mkdir()
            drop_in = pulse / "client.conf.d" / "a.conf"
            drop_in.write_text(f".include {drop_in}\n")
        # The runtime folder is the run's own and empty: no server of this
        # machine is found there.
        env = {"HOME": str(home), "XDG_RUNTIME_DIR": str(runtime)}
        wrapper = ["env"] + [f"--unset={name}" for name in PULSE_SETTINGS if name not in env] + ["--"]
        # As many open files as the system lets this process allow, as game
        # launchers often allow them: with few, the library runs out of files
        # before it runs out of stack, gives up and goes on, and the run
        # would show nothing of whether the program keeps such a file from it.
        files = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        if files == resource.RLIM_INFINITY or files > OPEN_FILES:
            files = OPEN_FILES
        wrapper += ["prlimit", f"--nofile={files}:", "--"]
        game = make_game(tmpdir)
        s = choose_in(start_at_menu(flavour, game, env=env, wrapper=wrapper), "1")
        s.wait_for(DONE, timeout=120)
        code, _, err = s.press_key_and_finish()
        assert code == 0, f"exit code {code}; stderr {err!r}"
        assert err == "", f"standard error: {err!r}"
    return run


SCENARIOS = [
    ("self-including-client-conf", looping_config("self"), NATIVE_ONLY),
    ("self-including-drop-in", looping_config("drop-in"), NATIVE_ONLY),
]
