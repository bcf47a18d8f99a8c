#!/usr/bin/env bash
# Time of a whole manual install (menu choice 3 after the digest check) on
# the sample game's English package against the same two archiver command
# lines run by themselves through the same command interpreter, alternating,
# in the same run: the native program with /bin/sh and the Linux archiver,
# the Windows program under Wine with cmd.exe and 7za.exe (7-Zip's 7z.exe,
# with its 7z.dll).
#
#   bench/manual_install.sh [REPETITIONS]
#
# Target: install / hand-run <= 2 for each.  Exits non-zero when missed.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-7}
native_dir=${BENCH_NATIVE_BUILD:-build/native}
source bench/common.sh
source tools/wine-env.sh
win32_dir=${BENCH_WIN32_BUILD:-build/$ORVEL_WIN_FLAVOUR}
[ -n "${BENCH_NATIVE_BUILD:-}" ] || build native --target manual_install_bench
[ -n "${BENCH_WIN32_BUILD:-}" ] || build "$ORVEL_WIN_FLAVOUR" --target manual_install_bench
native_bench=$(realpath "$native_dir/manual_install_bench")
wine_bench=$(realpath "$win32_dir/manual_install_bench.exe")
package=$(realpath sample-game/TechnicalManual/package.nw)

work=build/bench-manual
rm -rf "$work"
mkdir -p "$work/native" "$work/wine"
(cd "$work/native" && "$native_bench" "$package" "$reps") >"$work/native.txt"
(cd "$work/wine" && "$ORVEL_WINE" "$wine_bench" "$package" "$reps" 2>/dev/null | tr -d '\r') >"$work/wine.txt"

status=0
echo "medians of $reps runs, sample package.nw ($(stat -c %s "$package") bytes)"
for flavour in native wine; do
  install_s=$(awk '$1 == "install" {print $2}' "$work/$flavour.txt" | median)
  hand_s=$(awk '$1 == "hand" {print $2}' "$work/$flavour.txt" | median)
  awk -v name="$flavour" -v i="$install_s" -v h="$hand_s" 'BEGIN {
    r = i / h
    printf "%-7s install %7.3f s  archiver lines by hand %7.3f s  ratio %5.2f  (target <= 2) %s\n",
           name, i, h, r, (r <= 2 ? "ok" : "MISSED")
    exit r <= 2 ? 0 : 1 }' || status=1
done
rm -rf "$work"
exit $status
