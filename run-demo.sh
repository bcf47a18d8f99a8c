#!/usr/bin/env bash
# Builds the installer and starts it in a fresh copy of the bundled sample
# game folder (build/demo-game).  --wine runs the Windows program under Wine:
# the shipped 32-bit one, on a CPU that cannot run 32-bit code with every
# 32-bit process emulated by qemu-i386, or the 64-bit one where neither can
# run (tools/wine-env.sh says which, and why).
set -euo pipefail
cd "$(dirname "$0")"
tools/setup-machine.sh
mkdir -p build
rm -rf build/demo-game
cp -r sample-game build/demo-game
if [ "${1:-}" = "--wine" ]; then
  source tools/wine-env.sh
  tools/build.sh "$ORVEL_WIN_FLAVOUR" --target installer
  cp "build/$ORVEL_WIN_FLAVOUR/OrvelInstaller.exe" build/demo-game/
  cd build/demo-game && exec "$ORVEL_WINE" OrvelInstaller.exe
else
  tools/build.sh native --target installer
  cp build/native/orvel-installer build/demo-game/
  cd build/demo-game && exec ./orvel-installer
fi
