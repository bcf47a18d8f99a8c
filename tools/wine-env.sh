# Sourced by the scripts that run the Windows programs: a Wine prefix of the
# project's own, quiet, without the browser and .NET installers, and without
# sound drivers (this machine has no sound card: a MIDI stream then fails to
# open, as on a Windows machine without a MIDI device).
export WINEPREFIX="${WINEPREFIX:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY
if [ ! -f "$WINEPREFIX/.orvel-ready" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1
  wineserver -w || true
  touch "$WINEPREFIX/.orvel-ready"
fi
