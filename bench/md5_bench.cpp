// Times the installer's file digest (FileDigest, as the integrity check
// uses it) over a given file.
//
//   md5_bench FILE [REPETITIONS]
//
// Prints one line "digest SECONDS HEX" per repetition.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "core/errors.h"
#include "integrity/integrity_check.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [REPETITIONS]\n", argv[0]);
    return 2;
  }
  const int repetitions = argc > 2 ? std::atoi(argv[2]) : 1;
  for (int i = 0; i < repetitions; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    std::string hex;
    try {
      hex = FileDigest(argv[1]);
    } catch (const errortype& error) {
      std::fprintf(stderr, "error code %d\n", static_cast<int>(error.code));
      return 1;
    }
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - begin;
    std::printf("digest %.6f %s\n", elapsed.count(), hex.c_str());
    std::fflush(stdout);
  }
  return 0;
}
