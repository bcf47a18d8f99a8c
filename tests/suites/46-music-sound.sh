# The native program's music on a real sound server: a private PulseAudio
# with a null sink (started and ended by the scenarios, in a temporary
# folder, nothing of the machine's own), whose monitor is recorded while the
# program plays through FluidSynth, and judged against FluidSynth's own
# rendering of the song; then the program without the FluidSynth library and
# without a SoundFont, each silent and unchanged.  A server that cannot be
# started fails the suite: it does not skip.  Timing is measured, so the
# runs go one at a time.
set -euo pipefail
cd "$(dirname "$0")/../.."
echo "music-sound: the native program through FluidSynth on a private PulseAudio (null sink, recorded with parec)"
tools/build.sh native --target installer
mkdir -p build/test-reports
/usr/bin/python3 -m pytest tests/e2e -m sound --junitxml=build/test-reports/46-music-sound.xml
