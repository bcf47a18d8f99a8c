# The binary readers under libFuzzer (ASan + UBSan), each for a short while
# (ORVEL_FUZZ_SECONDS, 30 by default), starting from its corpus (copied, so
# that the repository's stays as it is): the MIDI reader and the ZIP reader,
# at the same time, one per core, each given its whole time.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
start() {  # target, corpus folder, file pattern
  mkdir "$work/$1"
  cp "fuzz/corpus/$2"/$3 "$work/$1/"
  build/fuzz/"$1" -max_total_time="${ORVEL_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 -artifact_prefix=build/fuzz/ \
    "$work/$1" >"$work/$1.log" 2>&1 &
}
declare -A pids
start midi_fuzz midi '*.mid'
pids[midi_fuzz]=$!
start zip_fuzz zip '*.zip'
pids[zip_fuzz]=$!
failed=0
for name in midi_fuzz zip_fuzz; do
  status=0
  wait "${pids[$name]}" || status=$?
  echo "== $name"
  tail -20 "$work/$name.log"
  if [ $status -ne 0 ]; then
    echo "fuzz: FAILED: $name ended with status $status"
    failed=1
  fi
done
exit $failed
