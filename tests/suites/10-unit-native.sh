# Unit tests of the Linux build, under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh asan --target unit_tests
# The wall-clock timing tests run in suite 47, on a machine less busy.
tools/unit-shards.sh build/asan/unit_tests --gtest_brief=1 "--gtest_filter=-SynthStreamTest.*"
