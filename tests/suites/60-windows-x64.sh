# The PE32+ (build/win64) is a download of its own, so it keeps a run of its
# own on every machine, whichever build the other Windows suites chose: its
# unit tests (the song's prediction included, none skipped) and a whole
# install and restore of choices 1 to 4, under wine64.
set -euo pipefail
cd "$(dirname "$0")/../.."
export ORVEL_TEST_WINDOWS=pe32+
source tools/wine-env.sh
tools/build.sh win64 --target installer unit_tests
out=build/win64
/usr/bin/python3 tests/music/predict_stream.py resources/song.mid > "$out/song-prediction.txt"
reports=$PWD/build/test-reports
mkdir -p "$reports"
ORVEL_MIDI_PREDICTION="Z:${PWD//\//\\}\\${out//\//\\}\\song-prediction.txt" \
  ctest --test-dir "$out" -j "$(nproc)" --no-tests=error --output-on-failure --output-junit "$reports/60-windows-x64-unit.xml" \
  | tee "$out/unit-tests.log"
if grep -q '\*\*\*Skipped' "$out/unit-tests.log"; then
  echo "pe32+: FAILED: a unit test was skipped"
  exit 1
fi
/usr/bin/python3 -m pytest tests/e2e --flavour wine -n 2 --dist loadgroup --junitxml="$reports/60-windows-x64-e2e.xml" \
  -k 'gametext/velmarra_data_install_and_restore or manual/install_twice_then_restore'
