#include "core/test_mode.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "testing/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

TEST(IsTestModeTest, AnEntryOfTheNameInTheGameFolder) {
  testing_support::ScopedTempDir dir;
  EXPECT_FALSE(IsTestMode(dir.Path()));
  testing_support::WriteFile(dir.Path() / "orveltest", "");  // a file counts as well as a folder
  EXPECT_TRUE(IsTestMode(dir.Path()));
  fs::remove(dir.Path() / "orveltest");
  fs::create_directory(dir.Path() / "orveltest");
  EXPECT_TRUE(IsTestMode(dir.Path()));
  EXPECT_FALSE(IsTestMode(dir.Path() / "orveltest"));
}

#ifndef _WIN32
// A game folder that its user may not look into gives no answer: code 2.
TEST(IsTestModeTest, AFolderThatCannotBeSearchedIsCodeTwo) {
  testing_support::ScopedTempDir dir;
  const fs::path game = dir.Path() / "game";
  fs::create_directory(game);
  fs::permissions(game, fs::perms::owner_all);
  // Root may look into any folder: the test takes an ordinary user's rights
  // for the question, and root's back afterwards.
  ASSERT_EQ(seteuid(65534), 0);
  int code = 0;
  try {
    IsTestMode(game);
  } catch (const errortype& error) {
    code = error.code;
  }
  ASSERT_EQ(seteuid(0), 0);
  EXPECT_EQ(code, GameFileAccessFailed);
}
#endif

}  // namespace
