# The Windows build of the music tests under Wine, with the prediction of the
# song's stream that the Windows program cannot make itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh win32 --target unit_tests
/usr/bin/python3 tests/music/predict_stream.py resources/song.mid > build/win32/song-prediction.txt
source tools/wine-env.sh
export ORVEL_MIDI_PREDICTION="Z:$(pwd | tr / '\\')\\build\\win32\\song-prediction.txt"
cd build/win32
wine unit_tests.exe --gtest_filter='ReaderTest.*:MalformedMidiTest.*:PlayerTest.*:SongStreamTest.*' --gtest_brief=1 \
  | tee /tmp/orvel-music-wine.$$.log
# A skipped song test would mean the prediction did not arrive.
! grep -q SKIPPED /tmp/orvel-music-wine.$$.log
rm -f /tmp/orvel-music-wine.$$.log
