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

# clang-tidy takes most of this check's time, and its verdict on a file
# depends only on that file, our own headers, the file's compile command and
# the tools.  A file found clean is remembered under a digest of all of
# these, in a cache outside the checkout, so that a later run (in this clone
# or in another) checks again only what changed.
cache=${XDG_CACHE_HOME:-$HOME/.cache}/orvel-naming
mkdir -p "$cache"
mapfile -t headers < <(git ls-files 'src/*.h' 'src/*.inc' 'bench/*.h' 'fuzz/*.h')
tools_id=$({ clang-tidy --version; i686-w64-mingw32-g++-posix --version; c++ --version; cat .clang-tidy "${headers[@]}"; } |
  sha256sum | cut -c1-64)
# Prints "digest file" for each file given, as its database compiles it
# (paths inside the checkout written relative to it).
digests() {  # database, extra arguments (one line), files...
  /usr/bin/python3 - "$root" "$tools_id" "$@" <<'PY'
import hashlib, json, os, sys
root, tools, database, extra, files = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
commands = {}
if database:
    for entry in json.load(open(os.path.join(database, "compile_commands.json"))):
        commands[os.path.normpath(os.path.join(entry["directory"], entry["file"]))] = entry.get("command") or " ".join(entry["arguments"])
for name in files:
    path = os.path.normpath(os.path.join(root, name))
    h = hashlib.sha256()
    for part in (tools, extra, commands.get(path, "").replace(root, ".")):
        h.update(part.encode() + b"\0")
    h.update(open(path, "rb").read())
    print(h.hexdigest(), name)
PY
}
# Runs `check` (a function: files...) on the files not known clean, and
# remembers them as clean when it passes.
cached() {  # database, extra arguments (one line), check, files...
  local database=$1 extra=$2 check=$3
  shift 3
  local -a keys=() todo=()
  while read -r key file; do
    [ -e "$cache/$key" ] || { keys+=("$key"); todo+=("$file"); }
  done < <(digests "$database" "$extra" "$@")
  [ ${#todo[@]} -gt 0 ] || return 0
  "$check" "${todo[@]}" || return 1
  for key in "${keys[@]}"; do : >"$cache/$key"; done
}
regex() { echo "^$root/($(IFS='|'; echo "$*"))\$"; }
linux_check() { run-clang-tidy -j2 -quiet -p build/layers -header-filter="$filter" "$(regex "$@")"; }
windows_check() { run-clang-tidy -j2 -quiet -p build/naming-win32 -header-filter="$filter" "${windows_args[@]}" "$(regex "$@")"; }
fuzz_check() { clang-tidy -quiet --header-filter="$filter" "$@" -- -std=c++17 -Isrc; }

mapfile -t linux_files < <(/usr/bin/python3 -c '
import json, os, re, sys
root = sys.argv[1]
for entry in json.load(open("build/layers/compile_commands.json")):
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    if re.match(re.escape(root) + r"/(src|bench)/.*\.cpp$", path):
        print(os.path.relpath(path, root))' "$root" | sort -u)
cached build/layers "" linux_check "${linux_files[@]}" >"$log" 2>&1 || status=1
mapfile -t windows_files < <(git ls-files 'src/*_win32.cpp'; git grep -l _WIN32 -- 'src/*.cpp' | grep -v '_win32\.cpp$')
cached build/naming-win32 "${windows_args[*]}" windows_check "${windows_files[@]}" >>"$log" 2>&1 || status=1
mapfile -t fuzz_files < <(git ls-files 'fuzz/*.cpp')
cached "" "fuzz" fuzz_check "${fuzz_files[@]}" >>"$log" 2>&1 || status=1

if [ $status -ne 0 ]; then
  echo "naming: FAILED: these names do not follow .clang-tidy's convention:"
  tidy_output <"$log" | sed 's/^/  /'
  exit 1
fi
count=$(($(git ls-files '*.cpp' '*.h' | wc -l)))
echo "naming: the identifiers of ${count} C++ files follow .clang-tidy's convention ($(clang-tidy --version | grep -o 'version [0-9.]*'))"
