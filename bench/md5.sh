#!/usr/bin/env bash
# Speed of the installer's file digest on a 1 GiB file against coreutils'
# md5sum on the same warm file, timed in the same run, alternating.
#
#   bench/md5.sh [REPETITIONS]
#
# Target: md5sum's time / ours >= 1.0 for the native program (both timed
# from outside, start-up included).  The Windows program under Wine is timed
# inside the program, leaving out Wine's start-up, and its ratio is only
# reported.  Exits non-zero when the native target is missed or a digest
# differs from md5sum's.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-7}
native_dir=${BENCH_NATIVE_BUILD:-build/native}
source bench/common.sh
source tools/wine-env.sh
win32_dir=${BENCH_WIN32_BUILD:-build/$ORVEL_WIN_FLAVOUR}
[ -n "${BENCH_NATIVE_BUILD:-}" ] || build native --target md5_bench
[ -n "${BENCH_WIN32_BUILD:-}" ] || build "$ORVEL_WIN_FLAVOUR" --target md5_bench
native_bench=$(realpath "$native_dir/md5_bench")
wine_bench=$(realpath "$win32_dir/md5_bench.exe")

work=build/bench-md5
file=$work/big.bin
size=$((1 << 30))
mkdir -p "$work"
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "$size" ]; then
  echo "making $file (1 GiB of random bytes)"
  head -c "$size" /dev/urandom >"$file"
fi
cat "$file" >/dev/null
expected=$(md5sum "$file" | cut -c1-32 | tr a-f A-F)

seconds_since() { awk -v d=$(($(date +%s%N) - $1)) 'BEGIN {print d / 1e9}'; }
status=0
check_digest() {  # name output
  local got
  got=$(awk '$1 == "digest" {print $3}' <<<"$2" | tr -d '\r')
  if [ "$got" != "$expected" ]; then
    echo "$1: digest $got, md5sum says $expected" >&2
    status=1
  fi
}

md5sum_times=() native_times=() wine_times=()
for ((i = 0; i < reps; i++)); do
  t0=$(date +%s%N)
  md5sum "$file" >/dev/null
  md5sum_times+=("$(seconds_since "$t0")")
  t0=$(date +%s%N)
  out=$("$native_bench" "$file")
  native_times+=("$(seconds_since "$t0")")
  check_digest native "$out"
  out=$(cd "$work" && "$ORVEL_WINE" "$wine_bench" big.bin 2>/dev/null)
  wine_times+=("$(awk '$1 == "digest" {print $2}' <<<"$out")")
  check_digest wine "$out"
done
md5sum_s=$(printf '%s\n' "${md5sum_times[@]}" | median)
native_s=$(printf '%s\n' "${native_times[@]}" | median)
wine_s=$(printf '%s\n' "${wine_times[@]}" | median)

echo "medians of $reps runs over $(basename "$file") (1 GiB, warm)"
printf '%-26s %8.3f s\n' "md5sum FILE" "$md5sum_s"
awk -v name="MD5, native" -v s="$native_s" -v m="$md5sum_s" 'BEGIN {
  r = m / s
  printf "%-26s %8.3f s  md5sum/ours %5.2f  (target >= 1.0) %s\n", name, s, r, (r >= 1.0 ? "ok" : "MISSED")
  exit r >= 1.0 ? 0 : 1 }' || status=1
awk -v name="MD5, Windows + Wine" -v s="$wine_s" -v m="$md5sum_s" 'BEGIN {
  printf "%-26s %8.3f s  md5sum/ours %5.2f  (reported)\n", name, s, m / s }'
exit $status
