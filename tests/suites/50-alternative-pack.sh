# A second valid pack, generated with other counts and sizes than the
# sample's, builds into the native program and the Windows program, whose
# unit tests and end-to-end scenarios pass on it: the tests judge a pack by
# what it must be.  Then each of a translator's usual mistakes in its Chinese
# table fails the build with the table's line and the problem.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/alternative-pack
reports=$PWD/build/test-reports
mkdir -p "$reports"
/usr/bin/python3 tools/alternative_pack.py "$out/pack" >/dev/null
# The programs build two folders deep, as build/native and build/win32 do:
# ccache sees the sources by paths relative to the build folder, so only at
# the same depth do the objects the pack does not change come from the cache.
build=$PWD/build/alternative-pack-native
build_native() {  # resource folder, cmake --build options...
  local resources=$1
  shift
  tools/build.sh native --dir "$build" -DORVEL_RESOURCE_DIR="$resources" "$@"
}

build_native "$out/pack/resources" --target installer unit_tests
# Its wall-clock timing tests run in suite 47, on a machine less busy.
ctest --test-dir "$build" -j "$(nproc)" -E '^SynthStreamTest\.' --no-tests=error --output-on-failure \
  --output-junit "$reports/50-alternative-pack-native.xml"

# The Windows program of the same pack, as tools/wine-env.sh chose to run it
# (the PE32 wherever it can run, emulated or not; it says which and why).
windows_failed=0
if source tools/wine-env.sh; then
  windows=$PWD/build/alternative-pack-$ORVEL_WIN_FLAVOUR
  tools/build.sh "$ORVEL_WIN_FLAVOUR" --dir "$windows" -DORVEL_RESOURCE_DIR="$out/pack/resources" --target installer unit_tests
  # The Windows tests cannot predict the song's stream themselves: they get
  # the prediction for this pack's song, and must not skip it.
  /usr/bin/python3 tests/music/predict_stream.py "$out/pack/resources/song.mid" > "$windows/song-prediction.txt"
  ORVEL_MIDI_PREDICTION="Z:${windows//\//\\}\\song-prediction.txt" \
    ctest --test-dir "$windows" -j "$(nproc)" --no-tests=error --output-on-failure \
    --output-junit "$reports/50-alternative-pack-windows.xml" | tee "$windows/unit-tests.log"
  if grep -q '\*\*\*Skipped' "$windows/unit-tests.log"; then
    echo "alternative pack: FAILED: a Windows unit test was skipped"
    exit 1
  fi
  flavours=()
else
  echo "alternative pack: the Windows program cannot run here (see the reason above); only the native one is tested"
  windows=$out/no-windows-build
  flavours=(--flavour native)
  windows_failed=1
fi

# The scenarios that read the pack (its tables, banner and manual archive)
# take it from the builds (their resource-dir.txt); the others meet the same
# programs on the sample pack in suite 30.
ORVEL_NATIVE_BUILD=$build ORVEL_WINDOWS_BUILD_DIR=$windows \
  /usr/bin/python3 -m pytest tests/e2e -n auto --dist loadgroup "${flavours[@]}" -k 'gametext/ or driver/ or manual/' \
  --junitxml="$reports/50-alternative-pack-e2e.xml"

failed=0
for expected in "$out"/pack/broken/*.expected; do
  name=$(basename "$expected" .expected)
  if build_native "$out/pack/broken/$name" --target installer >"$out/$name.log" 2>&1; then
    echo "alternative pack: FAILED: the build took the broken table ($name)"
    failed=1
  elif ! grep -F -- "$(cat "$expected")" "$out/$name.log"; then
    echo "alternative pack: FAILED: the build of $name did not say: $(cat "$expected")"
    cat "$out/$name.log"
    failed=1
  fi
done
# The folder is left set for the valid pack, as a later run expects it.
cmake -B "$build" -DORVEL_RESOURCE_DIR="$out/pack/resources" >/dev/null
[ $windows_failed -eq 0 ] || echo "alternative pack: FAILED: the Windows program could not be tested"
[ $failed -eq 0 ] && [ $windows_failed -eq 0 ]
