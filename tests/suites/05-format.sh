# Every C++ source follows the repository's .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
tools/check-format.sh
