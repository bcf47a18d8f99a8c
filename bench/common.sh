# Shared by the benchmark scripts (sourced from the repository root).

# Builds with tools/build.sh, showing the log only when the build fails.
build() {
  local log
  log=$(tools/build.sh "$@" 2>&1) || { printf '%s\n' "$log" >&2; exit 1; }
}

# The median of the numbers on standard input, one per line.
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
