#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UBSan
# into build/fuzz/:  fuzz/build.sh
# Run one:  build/fuzz/midi_fuzz -max_total_time=60 fuzz/corpus/midi
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/fuzz
# The target drives the reader alone: no player, device or thread.
sources=(src/music/midi_file_reader.cpp)
clang++ -std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
  -Isrc -pthread fuzz/midi_fuzz.cpp "${sources[@]}" -o build/fuzz/midi_fuzz
