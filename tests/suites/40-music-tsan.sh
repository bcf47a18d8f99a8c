# The music player's tests under ThreadSanitizer: the device's callback
# thread and the owner's thread share the player without a lock; and the
# status's gathering thread, which runs beside them while the notice shows.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh tsan --target unit_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
mkdir -p build/test-reports
# SynthStreamTest, timed by the wall clock, runs in suite 47.  Each test
# twice: the interleavings differ from run to run.
ctest --test-dir build/tsan -j "$(nproc)" \
  -R '^(ReaderTest|MalformedMidiTest|PlayerTest|SystemDeviceTest|SongStreamTest|FluidSynthTest|GatherGameStatusTest)\.' \
  --repeat until-fail:2 --no-tests=error --output-on-failure --output-junit "$PWD/build/test-reports/40-music-tsan.xml"
