"""The end-to-end scenarios and the music runs, one case each (conftest.py
collects them from their tables)."""

import shutil
import tempfile
from pathlib import Path

import harness


def run_in_fresh_folder(prefix, run):
    """Runs `run(folder)` in a fresh folder of the system's temporary folder
    that the user nobody may enter too; removes it when the run passes, and
    says where it is left when it fails."""
    folder = Path(tempfile.mkdtemp(prefix=prefix))
    folder.chmod(0o755)
    try:
        run(folder)
    except BaseException:
        print(f"left in {folder}")
        raise
    finally:
        # A failed wait leaves its program running in the folder.
        harness.kill_sessions_of_this_thread()
    shutil.rmtree(folder, ignore_errors=True)


def test_scenario(scenario):
    fn, flavour = scenario
    run_in_fresh_folder("orvel-e2e-", lambda folder: fn(flavour, folder))


def test_music(music_run):
    run_in_fresh_folder("orvel-music-", music_run)
