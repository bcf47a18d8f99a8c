# A second valid pack, generated with other counts and sizes than the
# sample's, builds into the native program, whose unit tests and end-to-end
# scenarios pass on it: the tests judge a pack by what it must be.  Then each
# of a translator's usual mistakes in its Chinese table fails the build with
# the table's line and the problem.  (Native only: the Windows build runs the
# same check, and its tests the same expectations, on the sample pack.)
set -euo pipefail
cd "$(dirname "$0")/../.."
out=$PWD/build/alternative-pack
/usr/bin/python3 tools/alternative_pack.py "$out/pack" >/dev/null
build=$out/native
configure() {
  cmake -G Ninja -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVEL_RESOURCE_DIR="$1" >/dev/null
}

configure "$out/pack/resources"
cmake --build "$build" --target installer unit_tests
"$build/unit_tests" --gtest_brief=1
# The scenarios that read the pack (its tables, banner and manual archive)
# take it from the build (its resource-dir.txt); the others meet the same
# program on the sample pack in suite 30.  No Windows build of this pack is
# made.
ORVEL_NATIVE_BUILD=$build ORVEL_WINDOWS_BUILD_DIR=$out/no-windows-build \
  /usr/bin/python3 tests/e2e/run_e2e.py --flavour native -j 4 -k gametext/ -k driver/ -k manual/

failed=0
for expected in "$out"/pack/broken/*.expected; do
  name=$(basename "$expected" .expected)
  configure "$out/pack/broken/$name"
  if cmake --build "$build" --target installer >"$out/$name.log" 2>&1; then
    echo "alternative pack: FAILED: the build took the broken table ($name)"
    failed=1
  elif ! grep -F -- "$(cat "$expected")" "$out/$name.log"; then
    echo "alternative pack: FAILED: the build of $name did not say: $(cat "$expected")"
    cat "$out/$name.log"
    failed=1
  fi
done
configure "$out/pack/resources"
exit $failed
