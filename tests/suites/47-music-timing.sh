# The unit tests that hold the native music to the wall clock (the clocked
# stream's lateness, at most 20 ms at the 99th percentile): the ASan, TSan
# and alternative pack builds' SynthStreamTest, one test at a time.  They
# run after the busy suites (tests/suites/CMakeLists.txt), since a loaded
# machine makes any clock late; suites 10, 40 and 50 run the rest of those
# builds' tests.
set -euo pipefail
cd "$(dirname "$0")/../.."
reports=$PWD/build/test-reports
mkdir -p "$reports"
timing='^SynthStreamTest\.'
tools/build.sh asan --target unit_tests
ctest --test-dir build/asan -R "$timing" --no-tests=error --output-on-failure --output-junit "$reports/47-music-timing-asan.xml"
tools/build.sh tsan --target unit_tests
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --test-dir build/tsan -R "$timing" --repeat until-fail:2 \
  --no-tests=error --output-on-failure --output-junit "$reports/47-music-timing-tsan.xml"
# The alternative pack as suite 50 makes and builds it.
pack=$PWD/build/alternative-pack/pack
/usr/bin/python3 tools/alternative_pack.py "$pack" >/dev/null
tools/build.sh native --dir "$PWD/build/alternative-pack-native" -DORVEL_RESOURCE_DIR="$pack/resources" --target unit_tests
ctest --test-dir build/alternative-pack-native -R "$timing" --no-tests=error --output-on-failure \
  --output-junit "$reports/47-music-timing-alternative-pack.xml"
