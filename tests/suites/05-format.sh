# Every C++ source follows the repository's .clang-format and the naming
# convention of .clang-tidy, and every include under src/ keeps to the links
# between the build's libraries.
set -uo pipefail
cd "$(dirname "$0")/../.."
status=0
tools/check-format.sh || status=1
tools/check-layers.py || status=1
tools/check-naming.sh || status=1
exit $status
