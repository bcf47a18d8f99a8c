#!/usr/bin/env bash
# Time of a whole manual install (menu choice 3 with its digest) on the
# sample game's English package against the least any install must do, done
# by hand in the same run, alternating: the same digest, a flushed byte copy
# of the package, and the same two archiver command lines through the same
# command interpreter.  The native program with /bin/sh and the Linux
# archiver; the Windows program (the PE32+ under wine64, unless
# ORVEL_TEST_WINDOWS chooses another path, see tools/wine-env.sh) with
# cmd.exe and 7za.exe (7-Zip's 7z.exe, with its 7z.dll).
#
#   bench/manual_install.sh [REPETITIONS]
#
# Targets: install / hand-run <= 1.3 natively, <= 1.5 under Wine.  Exits
# non-zero when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-7}
native_dir=${BENCH_NATIVE_BUILD:-build/native}
source bench/common.sh
export ORVEL_TEST_WINDOWS=${ORVEL_TEST_WINDOWS:-pe32+}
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
  target=$([ $flavour = native ] && echo 1.3 || echo 1.5)
  awk -v name="$flavour" -v i="$install_s" -v h="$hand_s" -v t="$target" 'BEGIN {
    r = i / h
    printf "%-7s install %7.3f s  least by hand %7.3f s  ratio %5.2f  (target <= %s) %s\n",
           name, i, h, r, t, (r <= t ? "ok" : "MISSED")
    exit r <= t ? 0 : 1 }' || status=1
done
rm -rf "$work"
exit $status
