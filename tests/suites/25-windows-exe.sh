# The shipped Windows executable: format, imports and embedded resources.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/build.sh win32 --target installer
/usr/bin/python3 tests/artifact/check_windows_exe.py
