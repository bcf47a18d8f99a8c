#!/usr/bin/env bash
# Builds both programs and runs every test.  Installs what it needs first.
#
# The suites run side by side, one more at once than the machine has cores
# (three at least): the end-to-end suites spend most of their time waiting on
# the programs they drive, so a core is seldom left to one suite alone.  Each
# one's output goes to build/suite-logs/NAME.log and is printed whole when it
# ends.  The longest start first, by the times of the last run on this machine (kept in
# ~/.cache/orvel-suite-seconds), else by tests/suites/typical-seconds; a
# suite timed by neither counts as longest.
# A suite whose header says
#   # schedule: quiet        measures time: it runs only beside other quiet
#                            suites, after all the others;
#   # schedule: wine-prefix  runs the PE32 in build/'s Wine prefix: where that
#                            is emulated, the harness ends the prefix's server
#                            at its start and end, so such suites take turns.
# Ctrl-C (or a TERM) ends every running suite, its programs included.
set -uo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh || exit 1

started=$SECONDS
logs=build/suite-logs
rm -rf "$logs"
mkdir -p "$logs"
times=${XDG_CACHE_HOME:-$HOME/.cache}/orvel-suite-seconds
slots=$(($(nproc) + 1))
[ "$slots" -ge 3 ] || slots=3

# The path the Windows suites take, said once here; each suite says it again.
# Making the prefix here, once, spares the first suites a wait on each other.
windows_path=$(source tools/wine-env.sh >&2 && echo "$ORVEL_WINDOWS_PATH")
share_prefix=1
[ "$windows_path" != pe32-emulated ] || share_prefix=0

declare -A last quiet wine_prefix
# A machine's own times where it has them, else a two-core machine's first run.
for file in tests/suites/typical-seconds "$times"; do
  [ -f "$file" ] || continue
  while read -r name seconds; do last[$name]=$seconds; done < <(grep -v '^#' "$file")
done
suites=()
for suite in tests/suites/*.sh; do
  name=$(basename "$suite" .sh)
  suites+=("$name")
  quiet[$name]=0 wine_prefix[$name]=0
  grep -q '^# schedule:.*\bquiet\b' "$suite" && quiet[$name]=1
  grep -q '^# schedule:.*\bwine-prefix\b' "$suite" && wine_prefix[$name]=1
done
# Longest first, the quiet ones last; a suite not timed yet first of its kind.
mapfile -t pending < <(for name in "${suites[@]}"; do
  echo "${quiet[$name]} ${last[$name]:-999999} $name"
done | sort -k1,1n -k2,2nr -k3,3 | awk '{ print $3 }')

echo "run-tests: ${#pending[@]} suites, up to $slots at a time, the longest first;" \
     "the Windows path is ${windows_path:-none (the Windows suites will say why)}$(
       [ $share_prefix = 1 ] || echo ", whose suites take turns with the prefix")"

declare -A pid_of started_at
running=()
passed=0 failed=0

can_start() {
  local name=$1 other
  [ ${#running[@]} -lt "$slots" ] || return 1
  for other in "${running[@]}"; do
    [ "${quiet[$other]}" = "${quiet[$name]}" ] || return 1
    if [ $share_prefix = 0 ] && [ "${wine_prefix[$other]}" = 1 ] && [ "${wine_prefix[$name]}" = 1 ]; then
      return 1
    fi
  done
  # A quiet suite waits for every other to have ended, not only to be out of
  # the way for a moment.
  if [ "${quiet[$name]}" = 1 ]; then
    for other in "${pending[@]}"; do [ "${quiet[$other]}" = 1 ] || return 1; done
  fi
}

end_all() {
  local name
  for name in "${running[@]}"; do kill -TERM -- "-${pid_of[$name]}" 2>/dev/null; done
  echo "run-tests: stopped; the logs are in $logs"
  exit 130
}
trap end_all INT TERM

# Each suite in a process group of its own (job control on), so that it gets
# Ctrl-C as from a terminal, not ignored as a script's background jobs are,
# and so that end_all reaches its programs too.
set -m
while [ ${#pending[@]} -gt 0 ] || [ ${#running[@]} -gt 0 ]; do
  left=()
  for name in "${pending[@]}"; do
    if can_start "$name"; then
      bash "tests/suites/$name.sh" >"$logs/$name.log" 2>&1 </dev/null &
      pid_of[$name]=$! started_at[$name]=$SECONDS
      running+=("$name")
      echo "... started $name (at $((SECONDS - started)) s)"
    else
      left+=("$name")
    fi
  done
  pending=("${left[@]}")
  wait -n -p ended
  status=$?
  for name in "${running[@]}"; do
    [ "${pid_of[$name]}" = "$ended" ] || continue
    seconds=$((SECONDS - started_at[$name]))
    echo "=== $name"
    cat "$logs/$name.log"
    if [ $status -eq 0 ]; then
      echo "--- passed: $name ($seconds s)"
      passed=$((passed + 1))
      last[$name]=$seconds
    else
      echo "--- FAILED: $name ($seconds s)"
      failed=$((failed + 1))
    fi
    left=()
    for other in "${running[@]}"; do [ "$other" = "$name" ] || left+=("$other"); done
    running=("${left[@]}")
  done
done
set +m

# The times of the suites that passed, for the next run's order; the others
# keep their last time.
if [ $passed -gt 0 ] && mkdir -p "$(dirname "$times")"; then
  for name in "${!last[@]}"; do echo "$name ${last[$name]}"; done | sort >"$times.new" && mv "$times.new" "$times"
fi
[ $failed -eq 0 ] && echo "All test suites passed." || echo "Some test suites failed."
echo "whole run: $((SECONDS - started)) s"
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
