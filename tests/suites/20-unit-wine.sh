# Unit tests of the Windows build, run under Wine: the PE32, on the CPU or
# with qemu-i386 emulating it, else the PE32+ (tools/wine-env.sh says which).
# schedule: wine-prefix
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/wine-env.sh
tools/build.sh "$ORVEL_WIN_FLAVOUR" --target unit_tests
cd "build/$ORVEL_WIN_FLAVOUR" && ../../tools/unit-shards.sh "$ORVEL_WINE" unit_tests.exe --gtest_brief=1
