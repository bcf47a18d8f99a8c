# End-to-end scenarios: the Windows program under Wine and the native program,
# each in a fresh game folder, driven through their menus, with the harness's
# own unit tests first (pytest, tests/e2e/conftest.py).  The native
# scenarios run even where no Windows program can run; the suite then fails
# with the reason tools/wine-env.sh gave.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh native --target installer
mkdir -p build/test-reports
e2e=(/usr/bin/python3 -m pytest tests/e2e -n auto --dist loadgroup --junitxml=build/test-reports/30-e2e.xml)
if source tools/wine-env.sh; then
  tools/build.sh "$ORVEL_WIN_FLAVOUR" --target installer
  "${e2e[@]}"
else
  "${e2e[@]}" --flavour native || true
  echo "e2e: FAILED: the Windows scenarios could not run (see the reason above)"
  exit 1
fi
