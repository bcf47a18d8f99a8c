# Unit tests of the Linux build, under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh asan --target unit_tests
mkdir -p build/test-reports
# The wall-clock timing tests run in suite 47, on a machine less busy.
ctest --test-dir build/asan -j "$(nproc)" -E '^SynthStreamTest\.' --no-tests=error --output-on-failure \
  --output-junit "$PWD/build/test-reports/10-unit-native.xml"
