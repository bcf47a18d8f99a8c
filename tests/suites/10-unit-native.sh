# Unit tests of the Linux build, under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh asan --target unit_tests
tools/unit-shards.sh build/asan/unit_tests --gtest_brief=1
