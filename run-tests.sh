#!/usr/bin/env bash
# Builds both programs and runs every test.  Installs what it needs first.
set -uo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh || exit 1

status=0
for suite in tests/suites/*.sh; do
  echo "=== $(basename "$suite" .sh)"
  if bash "$suite"; then
    echo "--- passed: $(basename "$suite" .sh)"
  else
    echo "--- FAILED: $(basename "$suite" .sh)"
    status=1
  fi
done
[ $status -eq 0 ] && echo "All test suites passed." || echo "Some test suites failed."
exit $status
