# End-to-end scenarios: the Windows program under Wine and the native program,
# each in a fresh game folder, driven through their menus.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh native --target installer
tools/build.sh win32 --target installer
source tools/wine-env.sh
/usr/bin/python3 tests/e2e/run_e2e.py
