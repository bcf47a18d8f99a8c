# Sourced by the scripts that run the Windows programs.  Chooses which
# Windows build runs, and under which Wine, and says so in one line:
#   - the shipped PE32 (build/win32) under Wine's 32-bit loader, where this
#     machine can run 32-bit programs;
#   - else the PE32+ (build/win64) under Debian's wine64 loader, in a 64-bit
#     prefix of its own (some kernels have 32-bit emulation switched off, and
#     Wine's 32-bit loader then fails with "Exec format error").
# ORVEL_TEST_WIN64=1 (a switch of the test scripts, not of the installer)
# takes the 64-bit path on a machine that could run either.
#
# Exports ORVEL_WIN_FLAVOUR (win32 or win64), ORVEL_WINE (the loader that
# starts a Windows program: "$ORVEL_WINE" prog.exe), ORVEL_WINE_ARCH (i686 or
# x86_64), WINEPREFIX, WINELOADER, WINESERVER.  Each prefix is quiet, has no
# browser or .NET installers and no sound drivers (this machine has no sound
# card: a MIDI stream then fails to open, as on a Windows machine without a
# MIDI device).  Returns 1, having printed the failing command's own error
# and why, when neither program can run here.

ORVEL_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
ORVEL_WINE32_LOADER=/usr/lib/wine/wine
ORVEL_WINE64_LOADER=/usr/lib/wine/wine64
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
unset DISPLAY

# Prints a failed command's own output, indented, under a heading.
orvel_wine_show_error() {
  echo "wine: $1 failed:"
  printf '%s\n' "$2" | sed -e '/^$/d' -e 's/^/    /' | tail -n 15
}

# Checks that `loader` starts at all; sets orvel_wine_why on failure.
orvel_wine_loader_runs() {
  local loader=$1 out
  if [ ! -e "$loader" ]; then
    orvel_wine_why="$loader is not installed"
    return 1
  fi
  if ! out=$( { "$loader" --version; } 2>&1 ); then
    orvel_wine_show_error "$loader --version" "$out"
    case "$out" in
      *"Exec format error"*) orvel_wine_why="this kernel cannot run 32-bit programs" ;;
      *) orvel_wine_why="Wine's loader $loader does not start" ;;
    esac
    return 1
  fi
}

# Makes the prefix (once) and checks that a Windows program starts in it.
orvel_wine_prefix_ready() {
  local out
  [ -f "$WINEPREFIX/.orvel-ready" ] && return 0
  mkdir -p "$WINEPREFIX"
  if ! out=$( { "$ORVEL_WINE" wineboot -i; } 2>&1 ); then
    orvel_wine_show_error "making the prefix $WINEPREFIX ($ORVEL_WINE wineboot -i)" "$out"
    orvel_wine_why="the Wine prefix $WINEPREFIX cannot be made"
    return 1
  fi
  "$ORVEL_WINE" reg add 'HKCU\Software\Wine\Drivers' /v Audio /d '' /f >/dev/null 2>&1 \
    || echo "wine: could not switch off the sound drivers of $WINEPREFIX"
  "$WINESERVER" -w || true
  if ! out=$( { "$ORVEL_WINE" cmd /c echo orvel-wine-ok; } 2>&1 ) || [[ "$out" != *orvel-wine-ok* ]]; then
    orvel_wine_show_error "starting cmd.exe in $WINEPREFIX" "$out"
    orvel_wine_why="no Windows program starts in the prefix $WINEPREFIX"
    return 1
  fi
  touch "$WINEPREFIX/.orvel-ready"
}

orvel_wine_use() {
  export ORVEL_WIN_FLAVOUR=$1 ORVEL_WINE_ARCH=$2 WINELOADER=$3 ORVEL_WINE=$3 WINESERVER=$4
  export WINEPREFIX=$5 WINEARCH=$6
}

orvel_wine_choose() {
  local why32=""
  orvel_wine_why=""
  if [ "${ORVEL_TEST_WIN64:-}" = 1 ]; then
    why32="ORVEL_TEST_WIN64=1 asks for the 64-bit path"
  else
    # The 32-bit server where it is installed, as before wine64 came along
    # (Debian's wineserver script would pick the 64-bit one).
    local server32=/usr/lib/wine/wineserver32
    [ -x "$server32" ] || server32=/usr/lib/wine/wineserver
    orvel_wine_use win32 i686 "$ORVEL_WINE32_LOADER" "$server32" "$ORVEL_ROOT/build/wineprefix" win32
    if orvel_wine_loader_runs "$ORVEL_WINE32_LOADER" && orvel_wine_prefix_ready; then
      echo "windows: running the PE32 (build/win32) under Wine's 32-bit loader: this machine runs 32-bit programs"
      return 0
    fi
    why32=$orvel_wine_why
  fi
  orvel_wine_use win64 x86_64 "$ORVEL_WINE64_LOADER" /usr/lib/wine/wineserver64 \
    "$ORVEL_ROOT/build/wineprefix64" win64
  if orvel_wine_loader_runs "$ORVEL_WINE64_LOADER" && orvel_wine_prefix_ready; then
    echo "windows: running the PE32+ (build/win64) under wine64: $why32; using the 64-bit build"
    return 0
  fi
  echo "windows: FAILED: neither Windows program can run here: PE32: $why32; PE32+: $orvel_wine_why"
  return 1
}

orvel_wine_choose
