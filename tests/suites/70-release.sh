# The downloads of tools/release.sh: reproducible, and the programs the other
# suites tested.  A clean release in a fresh clone elsewhere (another folder,
# another time) must give the same bytes as the release made from this
# checkout's own test builds (build/native, build/win32, build/win64, stripped).
# When this checkout holds uncommitted changes its builds are not of the
# commit, and the second release comes from a second clone instead.  Then the
# published programs are checked: the Windows ones' format, resources and
# version, the Linux one's needs (run once where no libstdc++.so.6 can be
# loaded), and each one's menu, started in a copy of the sample game as a
# player starts it, and BUILDINFO's zlib versions against what each carries.
# A failed comparison keeps both releases and says where.
set -euo pipefail
cd "$(dirname "$0")/../.."
commit=$(git rev-parse HEAD)
work=$(mktemp -d /tmp/orvel-release.XXXXXX)
keep=0
trap '[ $keep = 1 ] || rm -rf "$work"' EXIT

release_in_clone() {
  local clone=$work/$1
  git clone --quiet "$PWD" "$clone"
  if [ "$(git -C "$clone" rev-parse HEAD)" != "$commit" ]; then
    echo "release: FAILED: the clone of $PWD is not at $commit"
    exit 1
  fi
  # The archiver package as npm ci would fetch it (pinned by package-lock.json).
  cp -a node_modules "$clone/"
  (cd "$clone" && tools/release.sh)
}

started=$SECONDS
release_in_clone clean
first=$work/clean/dist
if [ -z "$(git status --porcelain)" ]; then
  tools/release.sh --from-test-builds
  second=$PWD/dist
else
  echo "release: this checkout has uncommitted changes; the second release comes from a second clone"
  release_in_clone again
  second=$work/again/dist
fi
if ! /usr/bin/python3 tests/artifact/check_release.py compare "$first" "$second"; then
  keep=1
  echo "release: the releases are kept in $first and $second"
  exit 1
fi
echo "release: two releases of ${commit:0:12} in $((SECONDS - started)) s"
grep -qx "commit: $commit" "$second/BUILDINFO" || { echo "release: FAILED: BUILDINFO names another commit"; exit 1; }
(cd "$second" && sha256sum --quiet -c SHA256SUMS)

/usr/bin/python3 tests/artifact/check_windows_exe.py win32 "$second/OrvelInstaller.exe"
/usr/bin/python3 tests/artifact/check_windows_exe.py win64 "$second/OrvelInstaller-x64.exe"
/usr/bin/python3 tests/artifact/check_release.py linux "$second/orvel-installer"
/usr/bin/python3 tests/artifact/check_release.py buildinfo "$second"

# Each Windows program as the Windows suites run it: the PE32 by the path
# that tools/wine-env.sh chooses (emulated where the CPU runs 64-bit code
# only), the PE32+ under wine64.
source tools/wine-env.sh
if [ "$ORVEL_WIN_FLAVOUR" = win32 ]; then
  /usr/bin/python3 tests/artifact/check_release.py windows "$second/OrvelInstaller.exe"
else
  echo "release: FAILED: the PE32 cannot run on this machine (see above); its menu is not run"
  exit 1
fi
(ORVEL_TEST_WINDOWS=pe32+ && source tools/wine-env.sh &&
   /usr/bin/python3 tests/artifact/check_release.py windows "$second/OrvelInstaller-x64.exe")
