#pragma once
// What every check of the pack reports: the text tables' and the other
// resource files' alike, so that the checker prints them all one way.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

/// One thing wrong with a resource: the line (1 for the first; 0 when the
/// problem is the file as a whole) and what is wrong, in words.
struct ResourceProblem {
  std::size_t line;
  std::string text;
};

/// How many problems of one file are named one by one: a file saved in a
/// wrong encoding fails on every line, and the first ones say enough.
constexpr std::size_t kShownProblems = 20;

/// The problems of `file` as the pack checker prints them, a line each:
/// "file:line: problem", or "file: problem" for the file as a whole; past
/// kShownProblems one line "file: N more problems".
std::string FormatProblems(std::string_view file, const std::vector<ResourceProblem>& problems);
