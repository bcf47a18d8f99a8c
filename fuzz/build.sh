#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, AddressSanitizer and UBSan
# into build/fuzz/:  fuzz/build.sh
# Run one:  build/fuzz/midi_fuzz -max_total_time=60 fuzz/corpus/midi
#           build/fuzz/zip_fuzz -max_total_time=60 fuzz/corpus/zip
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build/fuzz
flags=(-std=c++17 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined -Isrc -pthread)
# Each target drives its reader alone: the MIDI one without player, device
# or thread; the ZIP one on bytes in memory, without the file or the
# archiver.  {fmt} is header-only, as in the build.
# The two compile at once, one per core.
clang++ "${flags[@]}" fuzz/midi_fuzz.cpp src/music/midi_file_reader.cpp -o build/fuzz/midi_fuzz &
midi=$!
clang++ "${flags[@]}" -DFMT_HEADER_ONLY fuzz/zip_fuzz.cpp src/manual/zip_directory.cpp -o build/fuzz/zip_fuzz &
zip=$!
failed=0
wait $midi || failed=1
wait $zip || failed=1
exit $failed
