# Unit tests of the Windows build, run under Wine.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh win32 --target unit_tests
source tools/wine-env.sh
cd build/win32 && wine unit_tests.exe --gtest_brief=1
