#!/usr/bin/env bash
# Configures and builds one flavour of the installer into build/<flavour>:
#   native  the Linux program, optimised
#   asan    the Linux program and tests with AddressSanitizer and UBSan
#   tsan    the Linux tests with ThreadSanitizer
#   win32   the 32-bit Windows program and tests (mingw-w64): the shipped one
#   win64   the same as a 64-bit Windows program (PE32+), for a Wine that
#           runs only 64-bit programs
set -euo pipefail
cd "$(dirname "$0")/.."
flavour=${1:?usage: tools/build.sh native|asan|tsan|win32|win64}
shift
args=(-G Ninja -S . -B "build/$flavour" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  native) ;;
  asan) args+=(-DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args+=(-DORVEL_TSAN=ON) ;;
  win32) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake) ;;
  win64) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
[ -f "build/$flavour/build.ninja" ] || cmake "${args[@]}" >/dev/null
cmake --build "build/$flavour" "$@"
