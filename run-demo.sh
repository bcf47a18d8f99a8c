#!/usr/bin/env bash
# Builds the installer and starts it in a fresh copy of the bundled sample
# game folder (build/demo-game).  --wine runs the Windows program under Wine.
set -euo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh
rm -rf build/demo-game
cp -r sample-game build/demo-game
if [ "${1:-}" = "--wine" ]; then
  tools/build.sh win32 --target installer
  cp build/win32/OrvelInstaller.exe build/demo-game/
  source tools/wine-env.sh
  cd build/demo-game && exec wine OrvelInstaller.exe
else
  tools/build.sh native --target installer
  cp build/native/orvel-installer build/demo-game/
  cd build/demo-game && exec ./orvel-installer
fi
