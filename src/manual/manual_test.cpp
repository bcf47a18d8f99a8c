#include "manual/manual.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/errors.h"
#include "manual/install_log.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;
using testing_support::ReadFile;



int RestoreCode() {
  try {
    RestoreManual();
    return 0;
  } catch (const errortype& error) {
    return error.code;
  }
}

class RestoreManualTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directory(ManualFolderPath()); }
  testing_support::ScopedTempDir dir_;
};

TEST_F(RestoreManualTest, BackupBecomesThePackageAndTheLogGoes) {
  WriteFile(ManualPackagePath(), "chinese");
  WriteFile(ManualBackupPath(), "english");
  WriteFile(LogFilePath(), "old errors");
  EXPECT_EQ(RestoreCode(), 0);
  EXPECT_EQ(ReadFile(ManualPackagePath()), "english");
  EXPECT_FALSE(fs::exists(ManualBackupPath()));
  EXPECT_FALSE(fs::exists(LogFilePath()));
}

TEST_F(RestoreManualTest, MissingPackageIsNoError) {
  WriteFile(ManualBackupPath(), "english");
  EXPECT_EQ(RestoreCode(), 0);
  EXPECT_EQ(ReadFile(ManualPackagePath()), "english");
}

TEST_F(RestoreManualTest, MissingBackupFailsTheRename) {
  WriteFile(ManualPackagePath(), "chinese");
  EXPECT_EQ(RestoreCode(), RenameFailed);
  EXPECT_FALSE(fs::exists(ManualPackagePath()));
}

TEST_F(RestoreManualTest, PackageThatCannotBeRemovedKeepsTheBackup) {
  fs::create_directories(ManualPackagePath() / L"inside");
  WriteFile(ManualBackupPath(), "english");
  EXPECT_EQ(RestoreCode(), FileDeleteFailed);
  EXPECT_EQ(ReadFile(ManualBackupPath()), "english");
}

// Test mode without orveltest\book.zip: not an installer error; the
// file-system failure goes to the driver, which reports it.
TEST(InstallManualTest, TestModeWithoutBookArchiveLetsTheFailureThrough) {
  testing_support::ScopedTempDir dir;
  testing_support::ConsoleCapture console;
  fs::create_directory(L"orveltest");
  EXPECT_THROW(InstallManual(), fs::filesystem_error);
  EXPECT_FALSE(fs::exists(BookArchivePath()));
  EXPECT_FALSE(fs::exists(TempFolderPath()));
}

}  // namespace
