#pragma once
// What every check of the pack reports: the text tables' and the other
// resource files' alike, so that the checker prints them all one way.

#include <cstddef>
#include <string>

/// One thing wrong with a resource: the line (1 for the first; 0 when the
/// problem is the file as a whole) and what is wrong, in words.
struct ResourceProblem {
  std::size_t line;
  std::string text;
};
