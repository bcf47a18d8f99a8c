# The music end to end: the Windows program under Wine playing through the
# capture MIDI mapper (checked against the song, across its loop, and its
# stop at the end), and both programs without a MIDI device.  One run at a
# time, since timing is checked; the capture run takes about two minutes.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh native --target installer
tools/build.sh win32 --target installer
source tools/wine-env.sh
/usr/bin/python3 tests/e2e/music_e2e.py
