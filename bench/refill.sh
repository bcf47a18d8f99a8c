#!/usr/bin/env bash
# How long one refill of a music stream buffer takes, and what it allocates:
# the native program's build and the Windows build under Wine.
#
#   bench/refill.sh
#
# Targets: median below 20 us, 99.9th percentile below 200 us, no heap
# allocation besides event payloads.  Exits non-zero when a target is missed.
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/common.sh
build native --target refill_bench
source tools/wine-env.sh
build "$ORVEL_WIN_FLAVOUR" --target refill_bench
status=0
echo "native:"
build/native/refill_bench || status=1
echo "Windows build under Wine:"
(cd "build/$ORVEL_WIN_FLAVOUR" && "$ORVEL_WINE" refill_bench.exe) || status=1
exit $status
