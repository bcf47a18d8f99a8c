#!/usr/bin/env bash
# Configures and builds one flavour of the installer into build/<flavour>:
#   native  the Linux program, optimised
#   asan    the Linux program and tests with AddressSanitizer and UBSan
#   tsan    the Linux tests with ThreadSanitizer
#   win32   the 32-bit Windows program and tests (mingw-w64): the shipped one
#   win64   the same as a 64-bit Windows program (PE32+), for a Wine that
#           runs only 64-bit programs
# --dir FOLDER builds into FOLDER instead, with the same settings (the
# release's clean builds, tools/release.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: tools/build.sh native|asan|tsan|win32|win64 [--dir FOLDER] [cmake --build options]"
flavour=${1:?$usage}
shift
dir=build/$flavour
if [ "${1:-}" = --dir ]; then
  dir=${2:?$usage}
  shift 2
fi
args=(-G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  native) ;;
  asan) args+=(-DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args+=(-DORVEL_TSAN=ON) ;;
  win32) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake) ;;
  win64) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
[ -f "$dir/build.ninja" ] || cmake "${args[@]}" >/dev/null
cmake --build "$dir" "$@"
