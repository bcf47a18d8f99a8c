# The music player's tests under ThreadSanitizer: the device's callback
# thread and the owner's thread share the player without a lock; and the
# status's gathering thread, which runs beside them while the notice shows.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh tsan --target unit_tests
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# SynthStreamTest, timed by the wall clock, runs in suite 47.
filter='ReaderTest.*:MalformedMidiTest.*:PlayerTest.*:SystemDeviceTest.*:SongStreamTest.*:FluidSynthTest.*:GatherGameStatusTest.*'
# Twice: the interleavings differ from run to run.
build/tsan/unit_tests --gtest_filter="$filter" --gtest_brief=1 --gtest_repeat=2
