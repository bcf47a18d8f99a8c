# The music end to end: the Windows program under Wine playing through the
# capture MIDI mapper (checked against the song, across its loop, and its
# stop at the end), and both programs without a MIDI device.  One run at a
# time, since timing is checked; the capture run takes about two minutes.
# The native run goes ahead even where no Windows program can run; the suite
# then fails with the reason tools/wine-env.sh gave.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh native --target installer
mkdir -p build/test-reports
music=(/usr/bin/python3 -m pytest tests/e2e -m music --junitxml=build/test-reports/45-music-e2e.xml)
if source tools/wine-env.sh; then
  tools/build.sh "$ORVEL_WIN_FLAVOUR" --target installer
  "${music[@]}"
else
  "${music[@]}" -k native || true
  echo "music-e2e: FAILED: the Windows runs could not run (see the reason above)"
  exit 1
fi
