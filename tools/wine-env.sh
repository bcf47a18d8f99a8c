# Sourced by the scripts that run the Windows programs.  Chooses which
# Windows build runs, and how, and says so in one line.  In this order:
#   pe32           the shipped PE32 (build/win32) under Wine's 32-bit loader,
#                  where this machine runs 32-bit programs;
#   pe32-emulated  else the same PE32 under Wine with every 32-bit process
#                  (the loader, cmd.exe, 7za.exe) run by qemu-i386, for CPUs
#                  that run 64-bit user code only (tools/emulation);
#   pe32+          else the PE32+ (build/win64) under Debian's wine64 loader.
# ORVEL_TEST_WINDOWS=pe32|pe32-emulated|pe32+ (a switch of the test scripts,
# not of the installer) takes that path alone, so that every path can be run
# on one machine; it fails loudly where that path cannot run.
#
# Exports ORVEL_WINDOWS_PATH (one of the three), ORVEL_WIN_FLAVOUR (win32 or
# win64), ORVEL_WINE_ARCH (i686 or x86_64), ORVEL_WINE (a command that starts
# a Windows program: "$ORVEL_WINE" prog.exe), ORVEL_WINE_LOADER (Wine's own
# loader behind it), ORVEL_WINE_BOOT_LOADER (the loader that makes a prefix
# of this path), WINEPREFIX, WINEARCH, WINESERVER, and for the emulated
# path ORVEL_RUN_I386 and ORVEL_QEMU_I386 (see tools/emulation/run-i386.c).
# Each prefix is quiet, has no browser or .NET installers and no sound drivers
# (there is no sound card: a MIDI stream then fails to open, as on a Windows
# machine without a MIDI device).  Returns 1, having printed every failing
# command's own error and why, when no path can run here.

ORVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORVEL_WINE32_LOADER=/usr/lib/wine/wine
ORVEL_WINE64_LOADER=/usr/lib/wine/wine64
# Where tools/setup-machine.sh puts qemu-i386 (a statically linked build new
# enough to honour the address reservations that Wine makes).
ORVEL_QEMU_DIR=/opt/orvel-qemu
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY

# Prints a failed command's own output, indented, under a heading.
orvel_wine_show_error() {
  echo "wine: $1 failed:"
  printf '%s\n' "$2" | sed -e '/^$/d' -e 's/^/    /' | tail -n 15
}

# Checks that `loader` (with the words before it) starts at all; sets
# orvel_wine_why on failure.
orvel_wine_loader_runs() {
  local out loader=${*: -1}
  if [ ! -e "$loader" ]; then
    orvel_wine_why="$loader is not installed"
    return 1
  fi
  if ! out=$( { "$@" --version; } 2>&1 ); then
    # A CPU that runs 64-bit code only answers the 32-bit loader with the
    # shell's one line "cannot execute binary file: Exec format error": an
    # expected answer, which the path line names.  Anything else, or more, is
    # shown as it came.
    if [ $# -eq 1 ] && [[ "$out" == *"Exec format error" && "$out" != *$'\n'* ]]; then
      orvel_wine_why="this kernel cannot run 32-bit programs (the 32-bit loader said: Exec format error)"
      return 1
    fi
    orvel_wine_show_error "$* --version" "$out"
    orvel_wine_why="Wine's loader $loader does not start"
    return 1
  fi
}

# Makes the prefix (once), with `boot` (a loader, with the words before it),
# and checks that a Windows program of the chosen width starts in it.  Says
# so first: the first run waits for it, and it is large (Wine copies its
# DLLs in; orvel_wine_prefix_size is its rough size and time on this path).
orvel_wine_prefix_ready() {
  local status=0
  [ -f "$WINEPREFIX/.orvel-ready" ] && return 0
  # Suites that run side by side may both find the prefix missing: one makes
  # it, the other waits for that and then finds it ready.  The lock's file
  # is closed for what the making starts (9>&-: the shell keeps its own copy
  # out of their reach): a Wine server outlives the making, and would hold
  # the lock for as long as it runs.
  mkdir -p "$(dirname "$WINEPREFIX")"
  exec 9>"$WINEPREFIX.lock"
  flock 9
  orvel_wine_prefix_make "$@" 9>&- || status=$?
  exec 9>&-
  return $status
}

orvel_wine_prefix_make() {
  local out
  [ -f "$WINEPREFIX/.orvel-ready" ] && return 0
  echo "wine: making the Wine prefix $WINEPREFIX (once; nothing is fetched; $orvel_wine_prefix_size) ..."
  mkdir -p "$WINEPREFIX"
  if ! out=$( { "$@" wineboot -i; } 2>&1 ); then
    orvel_wine_show_error "making the prefix $WINEPREFIX ($* wineboot -i)" "$out"
    orvel_wine_why="the Wine prefix $WINEPREFIX cannot be made"
    return 1
  fi
  "$@" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1 \
    || echo "wine: could not switch off the sound drivers of $WINEPREFIX"
  "$WINESERVER" -w || true
  if ! out=$( { "$ORVEL_WINE" cmd /c echo orvel-wine-ok; } 2>&1 ) || [[ "$out" != *orvel-wine-ok* ]]; then
    orvel_wine_show_error "starting cmd.exe in $WINEPREFIX" "$out"
    orvel_wine_why="no Windows program starts in the prefix $WINEPREFIX"
    return 1
  fi
  touch "$WINEPREFIX/.orvel-ready"
}

# orvel_wine_use PATH FLAVOUR ARCH RUN LOADER SERVER PREFIX WINEARCH
orvel_wine_use() {
  export ORVEL_WINDOWS_PATH=$1 ORVEL_WIN_FLAVOUR=$2 ORVEL_WINE_ARCH=$3 ORVEL_WINE=$4 ORVEL_WINE_LOADER=$5
  export WINELOADER=$5 WINESERVER=$6 WINEPREFIX=$7 WINEARCH=$8
  # The loader that makes a new prefix of this path (another user's, say).
  if [ "$8" = win64 ]; then export ORVEL_WINE_BOOT_LOADER=$ORVEL_WINE64_LOADER; else export ORVEL_WINE_BOOT_LOADER=$5; fi
}

orvel_wine_try_pe32() {
  # The 32-bit server where it is installed, as before wine64 came along
  # (Debian's wineserver script would pick the 64-bit one).
  local server32=/usr/lib/wine/wineserver32
  [ -x "$server32" ] || server32=/usr/lib/wine/wineserver
  orvel_wine_use pe32 win32 i686 "$ORVEL_WINE32_LOADER" "$ORVEL_WINE32_LOADER" "$server32" \
    "$ORVEL_ROOT/build/wineprefix" win32
  # Estimated from the 32-bit half of the emulated path's prefix: a CPU
  # that runs 64-bit code only cannot make this one.
  orvel_wine_prefix_size="about 0.6 GB, under a minute"
  orvel_wine_loader_runs "$ORVEL_WINE32_LOADER" && orvel_wine_prefix_ready "$ORVEL_WINE32_LOADER"
}

# Builds the namespace helper when its source is newer than the build.
orvel_wine_build_run_i386() {
  local src="$ORVEL_ROOT/tools/emulation/run-i386.c" bin="$ORVEL_ROOT/build/emulation/run-i386" out
  if [ ! -x "$bin" ] || [ "$src" -nt "$bin" ]; then
    mkdir -p "${bin%/*}"
    if ! out=$(cc -O2 -Wall -Wextra -Werror -o "$bin.tmp" "$src" 2>&1) || ! mv "$bin.tmp" "$bin"; then
      orvel_wine_show_error "building $bin" "$out"
      return 1
    fi
  fi
  export ORVEL_RUN_I386=$bin
}

orvel_wine_try_pe32_emulated() {
  export ORVEL_QEMU_I386=$ORVEL_QEMU_DIR/qemu-i386
  if [ ! -x "$ORVEL_QEMU_I386" ]; then
    orvel_wine_why="$ORVEL_QEMU_I386 is missing (tools/setup-machine.sh installs it)"
    return 1
  fi
  orvel_wine_build_run_i386 || { orvel_wine_why="the namespace helper does not build"; return 1; }
  # A 64-bit prefix, made inside the emulation so that its 32-bit half
  # (syswow64) is filled by the i386 rundll32; its server is the native 64-bit
  # one, started outside any namespace (tools/emulation/wine32).
  orvel_wine_use pe32-emulated win32 i686 "$ORVEL_ROOT/tools/emulation/wine32" "$ORVEL_WINE32_LOADER" \
    /usr/lib/wine/wineserver64 "$ORVEL_ROOT/build/wineprefix-emulated" win64
  orvel_wine_prefix_size="about 1.3 GB, about a minute under the emulation"
  orvel_wine_loader_runs "$ORVEL_RUN_I386" "$ORVEL_QEMU_I386" "$ORVEL_WINE32_LOADER" \
    && orvel_wine_prefix_ready "$ORVEL_RUN_I386" "$ORVEL_QEMU_I386" "$ORVEL_WINE64_LOADER"
}

orvel_wine_try_pe32plus() {
  orvel_wine_use pe32+ win64 x86_64 "$ORVEL_WINE64_LOADER" "$ORVEL_WINE64_LOADER" /usr/lib/wine/wineserver64 \
    "$ORVEL_ROOT/build/wineprefix64" win64
  orvel_wine_prefix_size="about 0.7 GB, under half a minute"
  unset ORVEL_RUN_I386 ORVEL_QEMU_I386
  orvel_wine_loader_runs "$ORVEL_WINE64_LOADER" && orvel_wine_prefix_ready "$ORVEL_WINE64_LOADER"
}

orvel_wine_choose() {
  local paths=(pe32 pe32-emulated pe32+) why=() because=() path forced=""
  case "${ORVEL_TEST_WINDOWS:-}" in
    "") ;;
    pe32 | pe32-emulated | pe32+) paths=("$ORVEL_TEST_WINDOWS") forced="ORVEL_TEST_WINDOWS=$ORVEL_TEST_WINDOWS asks for this path" ;;
    *)
      echo "windows: FAILED: ORVEL_TEST_WINDOWS=$ORVEL_TEST_WINDOWS is none of pe32, pe32-emulated, pe32+"
      return 1
      ;;
  esac
  for path in "${paths[@]}"; do
    orvel_wine_why=""
    case $path in
      pe32) orvel_wine_try_pe32 ;;
      pe32-emulated) orvel_wine_try_pe32_emulated ;;
      pe32+) orvel_wine_try_pe32plus ;;
    esac && {
      local reason=${forced:-${because[*]:-this machine runs 32-bit programs}}
      case $path in
        pe32) echo "windows: running the PE32 (build/win32) under Wine's 32-bit loader: $reason" ;;
        pe32-emulated) echo "windows: running the PE32 (build/win32) under Wine, every 32-bit process emulated by qemu-i386: $reason" ;;
        pe32+) echo "windows: running the PE32+ (build/win64) under wine64: $reason; using the 64-bit build" ;;
      esac
      return 0
    }
    why+=("$path: $orvel_wine_why;")
    because+=("${because:+and }$orvel_wine_why")
  done
  echo "windows: FAILED: no Windows program can run here: ${why[*]}"
  return 1
}

orvel_wine_choose
