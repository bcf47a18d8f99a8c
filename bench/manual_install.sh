#!/usr/bin/env bash
# Time of a whole manual install (menu choice 3 with its digest) against the
# least a careful install by hand must do, in the same run, alternating, on
# each path a player meets: a first install whose digest matched, one whose
# digest differed (the player said Y), and a reinstall over our own.  By
# hand: the same digest, a flushed byte copy of the package as the backup
# (not on a reinstall), and the two archiver command lines that unpack the
# book and add it in place, through the same command interpreter.  The native program
# with /bin/sh and the Linux archiver; the Windows program (the PE32+ under
# wine64, unless ORVEL_TEST_WINDOWS chooses another path, see
# tools/wine-env.sh) with cmd.exe and 7za.exe (7-Zip's 7z.exe, with its
# 7z.dll).  The PE32 is measured only where the CPU runs 32-bit code: under
# qemu-i386 its times would be the emulator's.
#
#   bench/manual_install.sh [--sample] [--cold] [REPETITIONS]
#
# The package is one of the game's own size (256 MiB, made once by
# bench/make_game_package.py and kept in build/bench-packages); --sample
# takes the sample game's 2 MB one instead, for a quick run.  --cold empties
# the page cache before each timed run (root only; the native program only).  Prints the median of
# each side, their ratio and the median of each phase, and the machine's
# load.  Targets: install / hand-run <= 1.0 natively, <= 1.1 under Wine.
# Exits non-zero when one is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
package=game cold=""
while [[ "${1:-}" == --* ]]; do
  case $1 in
    --sample) package=sample ;;
    --cold) cold=cold ;;
    *) echo "usage: bench/manual_install.sh [--sample] [--cold] [REPETITIONS]" >&2; exit 2 ;;
  esac
  shift
done
reps=${1:-5}
native_dir=${BENCH_NATIVE_BUILD:-build/native}
source bench/common.sh
export ORVEL_TEST_WINDOWS=${ORVEL_TEST_WINDOWS:-pe32+}
source tools/wine-env.sh
win32_dir=${BENCH_WIN32_BUILD:-build/$ORVEL_WIN_FLAVOUR}
[ -n "${BENCH_NATIVE_BUILD:-}" ] || build native --target manual_install_bench
[ -n "${BENCH_WIN32_BUILD:-}" ] || build "$ORVEL_WIN_FLAVOUR" --target manual_install_bench
native_bench=$(realpath "$native_dir/manual_install_bench")
wine_bench=$(realpath "$win32_dir/manual_install_bench.exe")
if [ $package = sample ]; then
  package=$(realpath sample-game/TechnicalManual/package.nw)
else
  # Named by the generator's digest: a changed generator makes a new one.
  made=build/bench-packages/package-256-$(sha256sum bench/make_game_package.py | cut -c1-12).nw
  [ -f "$made" ] || /usr/bin/python3 bench/make_game_package.py "$made" 256
  package=$(realpath "$made")
fi

work=build/bench-manual
rm -rf "$work"
mkdir -p "$work/native" "$work/wine"
# The PE32 by Wine's 32-bit loader, where this CPU runs it.
pe32=""
if pe32_says=$(ORVEL_TEST_WINDOWS=pe32 bash -c 'source tools/wine-env.sh' 2>&1); then
  pe32=$(realpath "${BENCH_PE32_BUILD:-build/win32}")/manual_install_bench.exe
  [ -n "${BENCH_PE32_BUILD:-}" ] || build win32 --target manual_install_bench
  mkdir -p "$work/pe32"
fi
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
(cd "$work/native" && "$native_bench" "$package" "$reps" $cold) >"$work/native.txt"
# A Windows program cannot empty Linux's page cache: cold runs are native.
windows=(wine ${pe32:+pe32})
[ -z "$cold" ] || windows=()
[ -n "$cold" ] ||
  (cd "$work/wine" && "$ORVEL_WINE" "$wine_bench" "$package" "$reps" 2>/dev/null | tr -d '\r') >"$work/wine.txt"
if [ -n "$pe32" ] && [ -z "$cold" ]; then
  (ORVEL_TEST_WINDOWS=pe32 && source tools/wine-env.sh >/dev/null && cd "$work/pe32" &&
     "$ORVEL_WINE" "$pe32" "$package" "$reps" 2>/dev/null | tr -d '\r') >"$work/pe32.txt"
fi

status=0
echo "medians of $reps alternating pairs, package.nw of $(stat -c %s "$package") bytes${cold:+, page cache emptied before each run}"
echo "machine load (1, 5, 15 min): before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) cores"
for flavour in native "${windows[@]}"; do
  case $flavour in wine) name=$ORVEL_WINDOWS_PATH ;; *) name=$flavour ;; esac
  target=$([ $flavour = native ] && echo 1.0 || echo 1.1)
  for path in first first-y reinstall; do
    install_s=$(awk -v p=$path '$1 == "install" && $2 == p {print $3}' "$work/$flavour.txt" | median)
    hand_s=$(awk -v p=$path '$1 == "hand" && $2 == p {print $3}' "$work/$flavour.txt" | median)
    awk -v name="$name" -v p="$path" -v i="$install_s" -v h="$hand_s" -v t="$target" 'BEGIN {
      r = i / h
      printf "%-7s %-9s install %7.3f s  by hand %7.3f s  ratio %5.2f  (target <= %s) %s\n",
             name, p, i, h, r, t, (r <= t ? "ok" : "MISSED")
      exit r <= t ? 0 : 1 }' || status=1
    for side in install hand; do
      printf '          %-8s' "$side:"
      for phase in $(awk -v s=$side-$path '$1 == "phase" && $2 == s && !seen[$3]++ {print $3}' "$work/$flavour.txt"); do
        printf ' %s %.3f' "$phase" "$(awk -v s=$side-$path -v p="$phase" '$1 == "phase" && $2 == s && $3 == p {print $4}' \
          "$work/$flavour.txt" | median)"
      done
      echo
    done
  done
done
[ -n "$pe32" ] || echo "the PE32 is not measured here: $(tr "\n" " " <<<"$pe32_says")"
rm -rf "$work"
exit $status
