#!/usr/bin/env bash
# Runs a program of the Windows build FLAVOUR (win32 or win64) under Wine, by
# the path that tools/wine-env.sh chooses: the emulator that CTest puts in
# front of each Windows unit test (the toolchain files name it).
#   tools/wine-run.sh win32|win64 PROGRAM.exe [ARGUMENTS...]
# A shell that sourced tools/wine-env.sh for that build passes its choice
# on; from any other shell the choice is made here, its line on standard
# error.  The PE32+ always runs under wine64, as suite 60 runs it.
set -uo pipefail
flavour=${1:?usage: tools/wine-run.sh win32\|win64 PROGRAM.exe [ARGUMENTS...]}
shift
if [ "${ORVEL_WIN_FLAVOUR:-}" != "$flavour" ] || [ -z "${ORVEL_WINE:-}" ]; then
  [ "$flavour" = win32 ] || export ORVEL_TEST_WINDOWS=pe32+
  source "$(dirname "$0")/wine-env.sh" >&2 || exit 1
  if [ "$ORVEL_WIN_FLAVOUR" != "$flavour" ]; then
    echo "wine-run: FAILED: this machine runs the $ORVEL_WIN_FLAVOUR build, not $flavour (see above)" >&2
    exit 1
  fi
fi
# The program's output goes through a file: the first Wine program of a
# prefix starts its server and services, which inherit its descriptors and
# live as long as any program of the prefix runs (the scenarios' ones too),
# and CTest would wait for a pipe that they hold open.
out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$ORVEL_WINE" "$@" >"$out" 2>&1
status=$?
cat "$out"
# A SIGSEGV of Wine's own loader, seen about once in a few hundred starts
# side by side, is no answer of the program's (a fault inside a Windows
# program ends it with the exception's code): it runs once more.
if [ $status -eq 139 ]; then
  echo "wine-run: Wine's loader ended by SIGSEGV; running the program once more"
  "$ORVEL_WINE" "$@" >"$out" 2>&1
  status=$?
  cat "$out"
fi
exit $status
