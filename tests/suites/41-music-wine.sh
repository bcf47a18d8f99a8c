# The Windows build of the music tests under Wine, with the prediction of the
# song's stream that the Windows program cannot make itself.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env.sh
tools/build.sh "$ORVEL_WIN_FLAVOUR" --target unit_tests
out="build/$ORVEL_WIN_FLAVOUR"
/usr/bin/python3 tests/music/predict_stream.py resources/song.mid > "$out/song-prediction.txt"
export ORVEL_MIDI_PREDICTION="Z:$(pwd | tr / '\\')\\${out//\//\\}\\song-prediction.txt"
mkdir -p build/test-reports
ctest --test-dir "$out" -j "$(nproc)" -R '^(ReaderTest|MalformedMidiTest|PlayerTest|SongStreamTest)\.' \
  --no-tests=error --output-on-failure --output-junit "$PWD/build/test-reports/41-music-wine.xml" \
  | tee "$out/music-tests.log"
# A skipped song test would mean the prediction did not arrive.
! grep -q '\*\*\*Skipped' "$out/music-tests.log"
