# The unit tests that hold the native music to the wall clock (the clocked
# stream's lateness, at most 20 ms at the 99th percentile): the ASan, TSan
# and alternative pack builds' SynthStreamTest.  They run here, after the
# busy suites, since a loaded machine makes any clock late; suites 10, 40
# and 50 run the rest of those builds' tests.
# schedule: quiet
set -euo pipefail
cd "$(dirname "$0")/../.."
timing='SynthStreamTest.*'
tools/build.sh asan --target unit_tests
build/asan/unit_tests --gtest_filter="$timing" --gtest_brief=1
tools/build.sh tsan --target unit_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" build/tsan/unit_tests --gtest_filter="$timing" --gtest_brief=1 --gtest_repeat=2
# The alternative pack as suite 50 makes and builds it.
pack=$PWD/build/alternative-pack/pack
/usr/bin/python3 tools/alternative_pack.py "$pack" >/dev/null
tools/build.sh native --dir "$PWD/build/alternative-pack-native" -DORVEL_RESOURCE_DIR="$pack/resources" --target unit_tests
build/alternative-pack-native/unit_tests --gtest_filter="$timing" --gtest_brief=1
