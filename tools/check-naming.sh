#!/usr/bin/env bash
# Checks that every identifier of our own C++ code follows the naming
# convention in .clang-tidy (clang-tidy's readability-identifier-naming).
#
# The Linux sources are read through the compile database of build/layers
# (the folder tools/check-layers.py configures); the Windows-only code (the
# *_win32.cpp files and the _WIN32 parts of the others) through the database
# of a mingw-w64 configure in build/naming-win32, analysed by clang for the
# same target; the fuzz targets with plain flags, since only fuzz/build.sh
# builds them.  Two files at a time: the machines that run it share two cores.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
for c in clang-tidy run-clang-tidy cmake i686-w64-mingw32-g++-posix; do
  command -v "$c" >/dev/null || { echo "naming: FAILED: $c is not installed"; exit 1; }
done

configure() {  # folder, extra cmake arguments...
  local dir=$1
  shift
  [ -f "$dir/compile_commands.json" ] && return 0
  cmake -G Ninja -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "$@" \
    >"$dir.configure.log" 2>&1 || {
    echo "naming: FAILED: the build folder $dir cannot be configured:"
    cat "$dir.configure.log"
    exit 1
  }
}
mkdir -p build
configure build/layers
configure build/naming-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake

# mingw-w64's C++ headers, for clang's view of the Windows build.
gxx_include=$(echo | i686-w64-mingw32-g++-posix -x c++ -E -v - 2>&1 |
  sed -n '/^#include <...> search starts here:/,/^End of search list./p' | grep '^ .*/include/c++' |
  sed 's/^ */-extra-arg=-isystem/')
mapfile -t windows_args < <(echo "-extra-arg=--target=i686-w64-mingw32"; echo "$gxx_include")

# run-clang-tidy echoes each command; keep only what clang-tidy says.
tidy_output() { sed 's/\x1b\[[0-9;]*m//g' | grep -v '^clang-tidy-[0-9]* \|^[0-9]* warnings\? generated\.$'; }
filter="^$root/(src|bench|fuzz)/"
status=0
log=$(mktemp)
trap 'rm -f "$log"' EXIT

run-clang-tidy -j2 -quiet -p build/layers -header-filter="$filter" "^$root/(src|bench)/.*\.cpp\$" \
  >"$log" 2>&1 || status=1
mapfile -t windows_files < <(git ls-files 'src/*_win32.cpp'; git grep -l _WIN32 -- 'src/*.cpp' | grep -v '_win32\.cpp$')
run-clang-tidy -j2 -quiet -p build/naming-win32 -header-filter="$filter" "${windows_args[@]}" \
  "^$root/($(IFS='|'; echo "${windows_files[*]}"))\$" >>"$log" 2>&1 || status=1
clang-tidy -quiet --header-filter="$filter" fuzz/*.cpp -- -std=c++17 -Isrc >>"$log" 2>&1 || status=1

if [ $status -ne 0 ]; then
  echo "naming: FAILED: these names do not follow .clang-tidy's convention:"
  tidy_output <"$log" | sed 's/^/  /'
  exit 1
fi
count=$(($(git ls-files '*.cpp' '*.h' | wc -l)))
echo "naming: the identifiers of ${count} C++ files follow .clang-tidy's convention ($(clang-tidy --version | grep -o 'version [0-9.]*'))"
