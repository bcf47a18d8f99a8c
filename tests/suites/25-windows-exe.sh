# The shipped Windows executable (PE32) and its 64-bit twin (PE32+): format,
# imports and embedded resources, read from the files themselves.  Needs no
# Wine, so it runs on every machine.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh win32 --target installer
tools/build.sh win64 --target installer
/usr/bin/python3 tests/artifact/check_windows_exe.py win32
/usr/bin/python3 tests/artifact/check_windows_exe.py win64
