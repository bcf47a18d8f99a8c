// Times the check of a manual add's result (CheckAddResult) on archives
// made by bench/add_check.sh.
//
//   add_check_bench ORIGINAL RESULT BOOK [REPETITIONS]
//
// Prints "check SECONDS PROBLEMS" once per repetition, and each problem
// found on standard error.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "manual/add_result_check.h"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: add_check_bench ORIGINAL RESULT BOOK [REPETITIONS]\n");
    return 2;
  }
  const int repetitions = argc > 4 ? std::atoi(argv[4]) : 1;
  for (int i = 0; i < repetitions; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    const std::vector<std::string> problems = CheckAddResult(argv[1], argv[2], argv[3]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    for (const std::string& problem : problems) std::fprintf(stderr, "%s\n", problem.c_str());
    std::printf("check %.3f %zu\n", seconds, problems.size());
  }
  return 0;
}
