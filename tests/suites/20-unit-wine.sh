# Unit tests of the Windows build, run under Wine: the PE32, on the CPU or
# with qemu-i386 emulating it, else the PE32+ (tools/wine-env.sh says which).
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env.sh
tools/build.sh "$ORVEL_WIN_FLAVOUR" --target unit_tests
mkdir -p build/test-reports
ctest --test-dir "build/$ORVEL_WIN_FLAVOUR" -j "$(nproc)" --no-tests=error --output-on-failure \
  --output-junit "$PWD/build/test-reports/20-unit-wine.xml"
