# The MIDI reader under libFuzzer (ASan + UBSan) for a short while, starting
# from the malformed corpus (copied, so that the repository's stays as it is).
set -euo pipefail
cd "$(dirname "$0")/../.."
fuzz/build.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp fuzz/corpus/midi/*.mid "$work/"
build/fuzz/midi_fuzz -max_total_time="${ORVEL_FUZZ_SECONDS:-30}" -rss_limit_mb=1024 -artifact_prefix=build/fuzz/ "$work" \
  2>&1 | tail -20
