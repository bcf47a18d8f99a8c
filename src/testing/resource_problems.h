#pragma once
// Expectations on the problems a pack check reports, shared by the checks'
// unit tests.

#include <cstddef>
#include <string>
#include <vector>

#include "core/resource_problem.h"
#include "gtest/gtest.h"

namespace testing_support {

// "line: text" for each problem, so that a case reads as the output does.
inline std::vector<std::string> Described(const std::vector<ResourceProblem>& problems) {
  std::vector<std::string> described;
  for (const ResourceProblem& p : problems) described.push_back(std::to_string(p.line) + ": " + p.text);
  return described;
}

// The first words of each problem: enough to tell one problem from another
// without restating every message.
inline void ExpectProblems(const std::vector<ResourceProblem>& problems,
                           const std::vector<std::string>& starts) {
  const std::vector<std::string> described = Described(problems);
  ASSERT_EQ(described.size(), starts.size()) << ::testing::PrintToString(described);
  for (std::size_t i = 0; i < starts.size(); ++i) {
    EXPECT_EQ(described[i].compare(0, starts[i].size(), starts[i]), 0) << described[i];
  }
}

}  // namespace testing_support
