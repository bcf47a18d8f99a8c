/*
 * Runs the whole-install verdict against a log in a temporary folder: with various contents,
 * missing, and as a folder.
 */
#include "manual/install_log.h"

#include <gtest/gtest.h>

#include "core/errors.h"
#include "manual/manual_paths.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// 0 for a normal return, else the error code.
int Verdict(const fs::path& root) {
  try {
    CheckInstallLog(GameFolder{root});
    return 0;
  } catch (const errortype& error) {
    return error.code;
  }
}

TEST(InstallLogTest, VerdictByContent) {
  // Whitespace counts as text: a single byte, even a lone line end, is enough for the error.
  struct Case {
    const char* content;
    int code;
  } cases[] = {
      {"", 0},
      {"\n", InstallFinishedWithErrors},
      {"   ", InstallFinishedWithErrors},
      {"\r\n", InstallFinishedWithErrors},
      {"ERROR: package.nw\nIs not archive\n", InstallFinishedWithErrors},
  };
  testing_support::ScopedTempDir dir;
  for (const Case& c : cases) {
    testing_support::WriteFile(dir.Path() / LogFilePath(), c.content);
    EXPECT_EQ(Verdict(dir.Path()), c.code) << '"' << c.content << '"';
  }
}

TEST(InstallLogTest, LogThatCannotBeReadIsUndetermined) {
  testing_support::ScopedTempDir dir;
  // No log has been written yet, so opening it fails.
  EXPECT_EQ(Verdict(dir.Path()), LogReadFailed);
  // A folder may open and fail only at the read; the code must be the same.
  fs::create_directory(dir.Path() / LogFilePath());
  EXPECT_EQ(Verdict(dir.Path()), LogReadFailed);
}

}  // namespace
