#!/usr/bin/env bash
# Builds both programs and runs every test.  Installs what it needs first.
#
# Every suite of tests/suites is a CTest test (tests/suites/CMakeLists.txt
# says what they share, and which run after the others); ctest runs them
# side by side, one more at once than the machine has cores (three at
# least): the end-to-end suites spend most of their time waiting on the
# programs they drive.  The longest start first, by CTest's own times of
# the last run on this machine (build/suites/Testing/Temporary/
# CTestCostData.txt, carried over to a fresh clone through
# ~/.cache/orvel-ctest-costs), else by tests/suites/typical-seconds.  Each
# suite's report is in build/test-reports; ctest shows a failed suite's
# output whole, and build/suites/Testing/Temporary/LastTest.log holds all.
# Ctrl-C (or a TERM) ends every running suite, its programs included.
set -uo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh || exit 1

started=$SECONDS
reports=build/test-reports
rm -rf "$reports"
mkdir -p "$reports"
jobs=$(($(nproc) + 1))
[ "$jobs" -ge 3 ] || jobs=3

# The path the Windows suites take, said once here; each suite says it again.
# Making the prefix here, once, spares the first suites a wait on each other.
windows_path=$(source tools/wine-env.sh >&2 && echo "$ORVEL_WINDOWS_PATH")
cmake -S tests/suites -B build/suites -DORVEL_WINDOWS_PATH="$windows_path" >/dev/null || exit 1

costs=${XDG_CACHE_HOME:-$HOME/.cache}/orvel-ctest-costs
cost_data=build/suites/Testing/Temporary/CTestCostData.txt
if [ ! -f "$cost_data" ] && [ -f "$costs" ]; then
  mkdir -p "$(dirname "$cost_data")" && cp "$costs" "$cost_data"
fi

echo "run-tests: the suites of tests/suites, up to $jobs at a time, the longest first;" \
     "the Windows path is ${windows_path:-none (the Windows suites will say why)}"
# ctest in a process group of its own (job control on), so that a Ctrl-C or
# a TERM here reaches every suite's programs too, not only ctest.
set -m
ctest --test-dir build/suites -j "$jobs" --output-on-failure --output-junit "$PWD/$reports/suites.xml" </dev/null &
ctest_pid=$!
trap 'kill -TERM -- "-$ctest_pid" 2>/dev/null; echo "run-tests: stopped; the reports are in $reports"; exit 130' INT TERM
wait "$ctest_pid"
status=$?
set +m
trap - INT TERM
mkdir -p "$(dirname "$costs")" && cp "$cost_data" "$costs.new" 2>/dev/null && mv "$costs.new" "$costs"

# The counts, from CTest's own report of the suites.
read -r passed failed < <(/usr/bin/python3 - "$reports/suites.xml" <<'EOF'
import sys
import xml.etree.ElementTree as ET
try:
    cases = ET.parse(sys.argv[1]).getroot().iter("testcase")
    statuses = [case.get("status") for case in cases]
except (OSError, ET.ParseError):
    statuses = []
print(statuses.count("run"), len(statuses) - statuses.count("run"))
EOF
)
[ "$status" -eq 0 ] && [ "${passed:-0}" -gt 0 ] && echo "All test suites passed." || echo "Some test suites failed."
echo "whole run: $((SECONDS - started)) s"
echo "${passed:-0} passed, ${failed:-0} failed"
[ "$status" -eq 0 ] && [ "${passed:-0}" -gt 0 ]
