# The binary readers under libFuzzer (ASan + UBSan), each for a short while
# (ORVEL_FUZZ_SECONDS, 30 by default), starting from its corpus (copied, so
# that the repository's stays as it is): the MIDI reader, then the ZIP
# reader.
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
run() {  # target, corpus folder, file pattern
  mkdir "$work/$1"
  cp "fuzz/corpus/$2"/$3 "$work/$1/"
  echo "== $1"
  build/fuzz/"$1" -max_total_time="${ORVEL_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 -artifact_prefix=build/fuzz/ \
    "$work/$1" 2>&1 | tail -20
}
run midi_fuzz midi '*.mid'
run zip_fuzz zip '*.zip'
