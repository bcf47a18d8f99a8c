/*
 * Builds the report as one string in the order given; an empty list gives an empty string.
 */
#include "core/resource_problem.h"

std::string FormatProblems(std::string_view file, const std::vector<ResourceProblem>& problems) {
  std::string text;
  for (std::size_t i = 0; i < problems.size() && i < kShownProblems; ++i) {
    text.append(file);
    if (problems[i].line != 0) text += ":" + std::to_string(problems[i].line);
    text += ": " + problems[i].text + "\n";
  }
  // 23 problems end in "3 more problems"; exactly 20 add no such line.
  if (problems.size() > kShownProblems) {
    text.append(file);
    text += ": " + std::to_string(problems.size() - kShownProblems) + " more problems\n";
  }
  return text;
}
