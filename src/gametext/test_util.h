#pragma once
// Helpers shared by the game text tests, on top of the project's test support.

#include <optional>

#include "gtest/gtest.h"
#include "testing/test_support.h"

namespace gametext_test {

using testing_support::ReadFile;
using testing_support::WriteFile;

/// A fixture with a fresh temporary folder, removed afterwards.
class ScopedTempFolder : public ::testing::Test {
 protected:
  void SetUp() override { folder_.emplace(); }
  void TearDown() override { folder_.reset(); }
  /// The folder; the working folder stays where it is.
  const std::filesystem::path& Root() const { return folder_->Path(); }

 private:
  std::optional<testing_support::ScopedTempDir> folder_;
};

}  // namespace gametext_test
