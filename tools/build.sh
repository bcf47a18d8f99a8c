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
# Compiles go through ccache where it is installed, with its cache outside
# the checkout (ccache's own default, or CCACHE_DIR), so that a fresh clone on
# a machine that built before recompiles little.  Paths are taken relative
# to the checkout, so two clones in two folders share the cache.  ORVEL_NO_CCACHE=1
# compiles everything for real (the release's clean builds).
set -euo pipefail
cd "$(dirname "$0")/.."
usage="usage: tools/build.sh native|asan|tsan|win32|win64 [--dir FOLDER] [-DNAME=VALUE...] [cmake --build options]"
flavour=${1:?$usage}
shift
dir=build/$flavour
if [ "${1:-}" = --dir ]; then
  dir=${2:?$usage}
  shift 2
fi
# -DNAME=VALUE settings of our own (a pack's resource folder) configure the
# folder again with them.
defines=()
while [[ "${1:-}" == -D* ]]; do
  defines+=("$1")
  shift
done
# One build at a time in a folder: suites that run side by side share
# build/native and the rest, and two ninjas in one folder would write over
# each other's objects and logs.  The second waits, then finds little to do.
mkdir -p "$(dirname "$dir")"
exec {lock}>"$dir.lock"
flock "$lock"
args=(-G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo)
case "$flavour" in
  native) ;;
  asan) args+=(-DORVEL_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
  tsan) args+=(-DORVEL_TSAN=ON) ;;
  win32) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake) ;;
  win64) args+=(-DCMAKE_TOOLCHAIN_FILE=cmake/x86_64-w64-mingw32.cmake) ;;
  *) echo "unknown flavour $flavour" >&2; exit 2 ;;
esac
if [ "${ORVEL_NO_CCACHE:-0}" != 1 ] && command -v ccache >/dev/null; then
  # The settings travel in the launcher, so a build started by ninja itself
  # uses them too.
  launcher="env;CCACHE_BASEDIR=$PWD;CCACHE_NOHASHDIR=1;ccache"
  args+=("-DCMAKE_C_COMPILER_LAUNCHER=$launcher" "-DCMAKE_CXX_COMPILER_LAUNCHER=$launcher")
  # A folder configured before ccache was there takes it now.
  grep -q '^CMAKE_CXX_COMPILER_LAUNCHER' "$dir/CMakeCache.txt" 2>/dev/null || rm -f "$dir/build.ninja"
fi
[ ${#defines[@]} -eq 0 ] && [ -f "$dir/build.ninja" ] || cmake "${args[@]}" "${defines[@]}" >/dev/null
cmake --build "$dir" "$@"
