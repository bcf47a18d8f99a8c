#!/usr/bin/env bash
# Speed and memory of the text locator on a 1 GiB data file whose two keys
# lie at its very end.  The reference is `cat FILE > /dev/null` on the same
# warm file, timed in the same run, alternating with the locator.
#
#   bench/locator.sh [REPETITIONS]
#
# Targets: the native locator within 2x the time of cat, the Windows program
# under Wine within 4x; a real menu choice 1 on that file (the native
# installer, driven like a user) peaks below 50 MB resident.  Exits non-zero
# when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
reps=${1:-7}

source bench/common.sh
build native --target locator_bench installer
source tools/wine-env.sh
build "$ORVEL_WIN_FLAVOUR" --target locator_bench

work=build/bench-locator
game=$work/game
file=$game/Velmarra_Data/sharedassets0.assets
size=$((1 << 30))
mkdir -p "$game/Velmarra_Data"
if [ "$(stat -c %s "$file" 2>/dev/null || echo 0)" != "$size" ]; then
  echo "making $file (1 GiB of random bytes, the keys at the end)"
  /usr/bin/python3 - "$file" "$size" <<'PY'
import os, sys
path, size = sys.argv[1], int(sys.argv[2])
# The text area is wide enough for the Chinese table of the choice-1 run.
tail = b"English" + bytes(5) + b" " * (1536 * 1024) + bytes(9) + b"French" + bytes(16)
with open(path, "wb") as f:
    left = size - len(tail)
    while left:
        n = min(left, 16 << 20)
        f.write(os.urandom(n))
        left -= n
    f.write(tail)
PY
fi
cat "$file" >/dev/null
cat "$file" >/dev/null

locate_seconds() { awk '$1 == "locate" {print $2}'; }

cat_times=() native_times=() wine_times=()
for ((i = 0; i < reps; i++)); do
  t0=$(date +%s%N)
  cat "$file" >/dev/null
  t1=$(date +%s%N)
  cat_times+=("$(awk -v d=$((t1 - t0)) 'BEGIN {print d / 1e9}')")
  native_times+=("$(build/native/locator_bench "$file" 1 | locate_seconds)")
  # Timed inside the program, so that Wine's start-up is left out.
  wine_times+=("$(cd "$game/Velmarra_Data" &&
    "$ORVEL_WINE" "../../../$ORVEL_WIN_FLAVOUR/locator_bench.exe" sharedassets0.assets 1 | tr -d '\r' | locate_seconds)")
done
cat_s=$(printf '%s\n' "${cat_times[@]}" | median)
native_s=$(printf '%s\n' "${native_times[@]}" | median)
wine_s=$(printf '%s\n' "${wine_times[@]}" | median)

status=0
verdict() {  # name seconds limit
  awk -v name="$1" -v s="$2" -v c="$cat_s" -v limit="$3" 'BEGIN {
    r = s / c
    printf "%-24s %8.3f s  %5.2fx cat  (target <= %sx) %s\n", name, s, r, limit, r <= limit ? "ok" : "MISSED"
    exit r <= limit ? 0 : 1 }' || status=1
}
echo "medians of $reps runs over $(basename "$file") (1 GiB, warm)"
printf '%-24s %8.3f s\n' "cat FILE > /dev/null" "$cat_s"
verdict "locator, native" "$native_s" 2
verdict "locator, Windows + Wine" "$wine_s" 4

# A user's menu choice 1 on the same file: the whole installer, its peak
# resident memory taken from the kernel's accounting of the child.
/usr/bin/python3 - "$game" build/native/orvel-installer <<'PY' || status=1
import os, select, subprocess, sys, time
game, program = sys.argv[1], os.path.abspath(sys.argv[2])
proc = subprocess.Popen([program], cwd=game, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                        stderr=subprocess.DEVNULL)
seen = b""
def wait_for(text, timeout=120):
    global seen
    deadline = time.monotonic() + timeout
    while text.encode() not in seen:
        if time.monotonic() > deadline:
            proc.kill()
            sys.exit(f"choice 1 run: no {text!r} on the screen; got {seen[-300:]!r}")
        ready, _, _ = select.select([proc.stdout], [], [], 0.2)
        if ready:
            chunk = os.read(proc.stdout.fileno(), 65536)
            if not chunk:
                sys.exit(f"choice 1 run: ended early; got {seen[-300:]!r}")
            seen += chunk
wait_for("键入相应的选项编号并回车：")
proc.stdin.write(b"1\n"); proc.stdin.flush()
wait_for("完成！按任意键退出！")
proc.stdin.write(b"\n"); proc.stdin.flush()
_, status, usage = os.wait4(proc.pid, 0)
peak_mb = usage.ru_maxrss / 1024
ok = os.waitstatus_to_exitcode(status) == 0 and peak_mb < 50
print(f"{'choice 1, native, peak RSS':<24} {peak_mb:8.1f} MB            (target < 50 MB) {'ok' if ok else 'MISSED'}")
sys.exit(0 if ok else 1)
PY
exit $status
