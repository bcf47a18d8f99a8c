# End-to-end scenarios: the Windows program under Wine and the native program,
# each in a fresh game folder, driven through their menus.  The native
# scenarios run even where no Windows program can run; the suite then fails
# with the reason tools/wine-env.sh gave.
# schedule: wine-prefix
set -euo pipefail
cd "$(dirname "$0")/../.."
# The harness's own unit tests first: the driver every scenario goes through.
/usr/bin/python3 -m unittest discover -s tests/e2e -p '*_test.py'
tools/build.sh native --target installer
if source tools/wine-env.sh; then
  tools/build.sh "$ORVEL_WIN_FLAVOUR" --target installer
  /usr/bin/python3 tests/e2e/run_e2e.py
else
  /usr/bin/python3 tests/e2e/run_e2e.py --flavour native || true
  echo "e2e: FAILED: the Windows scenarios could not run (see the reason above)"
  exit 1
fi
