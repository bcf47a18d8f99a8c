// Times the search for the text table (its start, then its length) over a given data file.
//
//   locator_bench FILE [REPETITIONS]
//
// Prints one line "locate SECONDS" per repetition, then the segment found.
// What the locator prints for the user is kept out of the measurement's
// output.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "core/errors.h"
#include "gametext/locator.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 1;
  std::int64_t start = 0;
  std::int64_t length = 0;
  for (int i = 0; i < repetitions; ++i) {
    std::fstream file;
    file.exceptions(std::ios::failbit | std::ios::badbit);
    const auto begin = std::chrono::steady_clock::now();
    try {
      file.open(argv[1], std::ios::in | std::ios::binary);
      start = LocateSegmentStart(file);
      length = LocateSegmentLength(file);
    } catch (const errortype& error) {
      std::fprintf(stderr, "error code %d\n", static_cast<int>(error.code));
      return 1;
    } catch (const std::ios_base::failure& failure) {
      std::fprintf(stderr, "stream failure: %s\n", failure.what());
      return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    std::printf("locate %.6f\n", elapsed.count());
    std::fflush(stdout);
  }
  std::printf("start %lld length %lld\n", static_cast<long long>(start), static_cast<long long>(length));
  return 0;
}
