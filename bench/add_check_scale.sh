#!/usr/bin/env bash
# How the check after a manual add (CheckAddResult) grows with the
# package: made-up packages of 10,000 and 100,000 pages, a tenth of them
# replaced by the book, with plain names and with names in a code page
# (which the check matches by content).  Each entry costs one lookup, so
# ten times the entries should take about ten times as long.
#
#   bench/add_check_scale.sh [REPETITIONS]
#
# Target: time at 100,000 / time at 10,000 <= 15 for both kinds of names
# (a check that scans the package once per entry is near 100).  Exits
# non-zero when it is missed or the check finds a problem in the good add.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-5}
source bench/common.sh
build native --target add_check_scale_bench
bench=build/native/add_check_scale_bench
work=build/bench-add-check-scale

status=0
median_of() {  # folder entries names
  local out
  out=$("$bench" "$1" "$2" "$3" "$reps")
  awk '$3 != 0 {bad = 1} END {exit bad}' <<<"$out" || { echo "the check found a problem in a good add ($3, $2)" >&2; status=1; }
  awk '{print $2}' <<<"$out" | median
}
for names in plain codepage; do
  small=$(median_of "$work/$names-10k" 10000 "$names")
  large=$(median_of "$work/$names-100k" 100000 "$names")
  awk -v n="$names" -v a="$small" -v b="$large" 'BEGIN {
    r = b / a
    printf "%-9s 10,000 entries %7.3f s, 100,000 entries %7.3f s: ratio %5.1f (target <= 15) %s\n",
           n, a, b, r, r <= 15 ? "ok" : "MISSED"
    exit r <= 15 ? 0 : 1 }' || status=1
done
exit "$status"
