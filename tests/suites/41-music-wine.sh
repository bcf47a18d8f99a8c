# The Windows build of the music tests under Wine, with the prediction of the
# song's stream that the Windows program cannot make itself.
# schedule: wine-prefix
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env.sh
tools/build.sh "$ORVEL_WIN_FLAVOUR" --target unit_tests
out="build/$ORVEL_WIN_FLAVOUR"
/usr/bin/python3 tests/music/predict_stream.py resources/song.mid > "$out/song-prediction.txt"
export ORVEL_MIDI_PREDICTION="Z:$(pwd | tr / '\\')\\${out//\//\\}\\song-prediction.txt"
cd "$out"
../../tools/unit-shards.sh "$ORVEL_WINE" unit_tests.exe --gtest_filter='ReaderTest.*:MalformedMidiTest.*:PlayerTest.*:SongStreamTest.*' --gtest_brief=1 \
  | tee /tmp/orvel-music-wine.$$.log
# A skipped song test would mean the prediction did not arrive.
! grep -q SKIPPED /tmp/orvel-music-wine.$$.log
rm -f /tmp/orvel-music-wine.$$.log
