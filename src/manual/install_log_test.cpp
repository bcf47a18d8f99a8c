#include "manual/install_log.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/errors.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;

// 0 for a normal return, else the error code.
int Verdict() {
  try {
    CheckInstallLog();
    return 0;
  } catch (const errortype& error) {
    return error.code;
  }
}

TEST(InstallLogTest, VerdictByContent) {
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
    std::ofstream(LogFilePath(), std::ios::binary) << c.content;
    EXPECT_EQ(Verdict(), c.code) << '"' << c.content << '"';
  }
}

TEST(InstallLogTest, LogThatCannotBeReadIsUndetermined) {
  testing_support::ScopedTempDir dir;
  EXPECT_EQ(Verdict(), LogReadFailed);
  fs::create_directory(LogFilePath());
  EXPECT_EQ(Verdict(), LogReadFailed);
}

}  // namespace
