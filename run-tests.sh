#!/usr/bin/env bash
# Builds both programs and runs every test.  Installs what it needs first.
set -uo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh || exit 1

passed=0 failed=0 started=$SECONDS
for suite in tests/suites/*.sh; do
  name=$(basename "$suite" .sh)
  echo "=== $name"
  suite_started=$SECONDS
  if bash "$suite"; then
    echo "--- passed: $name ($((SECONDS - suite_started)) s)"
    passed=$((passed + 1))
  else
    echo "--- FAILED: $name ($((SECONDS - suite_started)) s)"
    failed=$((failed + 1))
  fi
done
[ $failed -eq 0 ] && echo "All test suites passed." || echo "Some test suites failed."
echo "whole run: $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
