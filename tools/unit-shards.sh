#!/usr/bin/env bash
# Runs a googletest program as one shard per core, all at once, and prints
# each shard's output in turn: a test program mostly keeps one core busy
# (under Wine and qemu-i386 most of all), and the machines that run the
# suites have two.  Fails when any shard fails or runs no test.
#   tools/unit-shards.sh COMMAND [ARGUMENTS...]
# COMMAND may be a launcher ("$ORVEL_WINE" unit_tests.exe): googletest
# takes its shard from the environment, which Wine passes on.
set -uo pipefail
[ $# -gt 0 ] || { echo "usage: tools/unit-shards.sh COMMAND [ARGUMENTS...]" >&2; exit 2; }
shards=$(nproc)
[ "$shards" -ge 1 ] || shards=1
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
pids=()
for ((i = 0; i < shards; i++)); do
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" >"$out/$i" 2>&1 </dev/null &
  pids+=($!)
done
status=0
for ((i = 0; i < shards; i++)); do
  wait "${pids[$i]}" || status=1
  echo "--- shard $((i + 1)) of $shards"
  cat "$out/$i"
  # A shard that ran nothing would hide a lost test.
  grep -aq '^\[  PASSED  \] [1-9]' "$out/$i" || { echo "unit-shards: FAILED: shard $((i + 1)) passed no test"; status=1; }
done
exit $status
