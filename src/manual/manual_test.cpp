#include "manual/manual.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "core/embedded_resource.h"
#include "core/errors.h"
#include "manual/install_log.h"
#include "manual/scratch_files.h"
#include "platform/command.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using platform::CommandResult;
using testing_support::ReadFile;
using testing_support::WriteFile;

// The English package of the sample game, read before any test moves into
// its own folder (under Wine the source path names a folder on the start
// drive).
const std::string& EnglishPackage() {
  static const std::string bytes = ReadFile(ORVEL_SOURCE_DIR "/sample-game/TechnicalManual/package.nw");
  return bytes;
}

std::string ResourceBytes(std::uint16_t id) { return std::string(EmbeddedResource(id).bytes()); }

// Stands in for the archiver in the runs of one verb ("x", "a", "t", "l":
// the word after the archiver's name) and reports `result` for them without
// running anything; every other run goes to the real archiver.
struct FaultyArchiver {
  static inline std::string verb;
  static inline CommandResult result;

  static CommandResult Run(const std::string& line, std::chrono::milliseconds bound) {
    const std::size_t start = line.find(' ') + 1;
    if (line.compare(start, verb.size() + 1, verb + " ") == 0) return result;
    return platform::RunCommandLine(line, bound);
  }
};

// 0 for a normal return, else the error code.
template <typename Operation>
int CodeOf(Operation operation) {
  try {
    operation();
    return 0;
  } catch (const errortype& error) {
    return error.code;
  }
}

class ManualTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_FALSE(EnglishPackage().empty()); }
  void SetUp() override {
    folder_.emplace();
    fs::create_directory(ManualFolderPath());
    WriteFile(ManualPackagePath(), EnglishPackage());
  }
  void TearDown() override {
    platform::g_commandRunner = platform::RunCommandLine;
    folder_.reset();
  }

  void FailRuns(const char* verb, CommandResult result) {
    FaultyArchiver::verb = verb;
    FaultyArchiver::result = result;
    platform::g_commandRunner = FaultyArchiver::Run;
  }

  int Install() {
    testing_support::ConsoleCapture console;
    const int code = CodeOf(InstallManual);
    screen_ = console.Text();
    return code;
  }

  std::vector<std::string> ScratchLeft() const {
    std::vector<std::string> left;
    for (const fs::path& p : {ArchiverPath(), BookArchivePath(), TempFolderPath(), ManualBackupPartPath(),
                              ArchiverTempPackagePath()})
      if (EntryExists(p)) left.push_back(p.u8string());
    return left;
  }

  std::wstring screen_;

 private:
  std::optional<testing_support::ScopedTempDir> folder_;
};

// The whole road with the real archiver, starting among an earlier run's
// leftovers: they go silently, the backup is made once and kept, and the
// restore replaces the package in one step.
TEST_F(ManualTest, InstallTwiceThenRestore) {
  const std::string archiver = ResourceBytes(kArchiverId);
  WriteFile(ArchiverPath(), archiver.substr(0, 1000));
  WriteFile(BookArchivePath(), "");
  ASSERT_TRUE(MakeScratchFolder());
  WriteFile(TempFolderPath() / "stale.html", "left over");
  WriteFile(ManualBackupPartPath(), EnglishPackage().substr(0, 5000));
  WriteFile(ArchiverTempPackagePath(), "cut off");
  WriteFile(LogFilePath(), "old errors");

  ASSERT_EQ(Install(), 0) << ReadFile(LogFilePath());
  EXPECT_EQ(screen_.find(L"跳过"), std::wstring::npos);
  EXPECT_EQ(ReadFile(ManualBackupPath()), EnglishPackage());
  EXPECT_NE(ReadFile(ManualPackagePath()), EnglishPackage());
  EXPECT_EQ(ReadFile(LogFilePath()), "");
  EXPECT_EQ(ScratchLeft(), std::vector<std::string>());

  ASSERT_EQ(Install(), 0) << ReadFile(LogFilePath());
  EXPECT_NE(screen_.find(L"备份文件失败，可能是之前已经有过备份，跳过该步骤。\n"), std::wstring::npos);
  EXPECT_EQ(ReadFile(ManualBackupPath()), EnglishPackage());

  ASSERT_EQ(CodeOf(RestoreManual), 0);
  EXPECT_EQ(ReadFile(ManualPackagePath()), EnglishPackage());
  EXPECT_FALSE(EntryExists(ManualBackupPath()));
  EXPECT_FALSE(EntryExists(LogFilePath()));
  EXPECT_FALSE(EntryExists(ArchiverPath()));
}

// An archiver run that fails, or that must be stopped, never ends in a
// success; a failing unpack stops before the package or its backup is made,
// a failing add leaves the backup whole.  A silent failure is explained in
// the log.
TEST_F(ManualTest, FailingArchiverRuns) {
  const CommandResult silentError{CommandResult::EXITED, 2};
  const CommandResult hanging{CommandResult::TIMED_OUT, 0};
  const CommandResult didNothing{CommandResult::EXITED, 0};
  struct Case {
    const char* verb;
    CommandResult result;
    int code;
    bool backupMade;
    const char* logged;
  } cases[] = {
      {"x", silentError, ExtractFailed, false, "exit status 2"},
      {"x", hanging, ArchiverTimedOut, false, "30 minutes"},
      {"a", silentError, InstallFinishedWithErrors, true, "exit status 2"},
      {"a", hanging, ArchiverTimedOut, true, "30 minutes"},
      {"a", didNothing, InstallFinishedWithErrors, true, "lacks book/"},
      {"t", silentError, InstallFinishedWithErrors, true, "exit status 2"},
      {"l", silentError, InstallFinishedWithErrors, true, "exit status 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " -> " + std::to_string(c.code));
    TearDown();
    SetUp();
    FailRuns(c.verb, c.result);
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(screen_.find(L"完成"), std::wstring::npos);
    EXPECT_EQ(EntryExists(ManualBackupPath()), c.backupMade);
    if (c.backupMade) {
      EXPECT_EQ(ReadFile(ManualBackupPath()), EnglishPackage());
    }
    if (std::string(c.verb) != "t" && std::string(c.verb) != "l") {
      EXPECT_EQ(ReadFile(ManualPackagePath()), EnglishPackage());
    }
    EXPECT_NE(ReadFile(LogFilePath()).find(c.logged), std::string::npos) << ReadFile(LogFilePath());
  }
}

// An existing backup is kept only when whole; a new one is made in full or
// not at all.  Either way package.nw is not touched.
TEST_F(ManualTest, BackupWholeOrTheInstallStops) {
  WriteFile(ManualBackupPath(), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(Install(), BackupNotWhole);
  EXPECT_EQ(ReadFile(ManualBackupPath()), EnglishPackage().substr(0, EnglishPackage().size() / 2));
  EXPECT_EQ(ReadFile(ManualPackagePath()), EnglishPackage());
  EXPECT_EQ(screen_.find(L"跳过"), std::wstring::npos);

  fs::remove(ManualBackupPath());
  fs::remove(ManualPackagePath());
  fs::create_directories(ManualPackagePath() / "inside");  // nothing to copy
  EXPECT_EQ(Install(), BackupFailed);
  EXPECT_FALSE(EntryExists(ManualBackupPath()));
  EXPECT_FALSE(EntryExists(ManualBackupPartPath()));
}

// A player's files under the scratch names stop the install before
// anything is deleted or written.
TEST_F(ManualTest, EntriesNotOursAreRefused) {
  const std::string archiver = ResourceBytes(kArchiverId);
  const std::string book = ResourceBytes(kManualArchiveId);
  struct Case {
    fs::path path;
    std::string bytes;  // empty with `folder`: a folder
    bool folder;
    int code;
  } cases[] = {
      {ArchiverPath(), archiver + "x", false, ArchiverNotOurs},
      {ArchiverPath(), "my own program", false, ArchiverNotOurs},
      {ArchiverPath(), "", true, ArchiverNotOurs},
      {BookArchivePath(), "my own book", false, BookArchiveNotOurs},
      {BookArchivePath(), book.substr(1), false, BookArchiveNotOurs},
      {TempFolderPath(), "", true, TempFolderNotOurs},
      {TempFolderPath(), "a file named temp", false, TempFolderNotOurs},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.u8string() + " " + c.bytes.substr(0, 20));
    if (c.folder) {
      fs::create_directories(c.path / "saves");
      WriteFile(c.path / "saves" / "slot1", "precious");
    } else {
      WriteFile(c.path, c.bytes);
    }
    WriteFile(LogFilePath(), "earlier log");
    EXPECT_EQ(Install(), c.code);
    EXPECT_EQ(screen_, L"");
    EXPECT_EQ(ReadFile(c.folder ? c.path / "saves" / "slot1" : c.path), c.folder ? "precious" : c.bytes);
    EXPECT_EQ(ReadFile(LogFilePath()), "earlier log");
    EXPECT_EQ(ReadFile(ManualPackagePath()), EnglishPackage());
    fs::remove_all(c.path);
  }
}

class RestoreManualTest : public ManualTest {
 protected:
  void SetUp() override {
    ManualTest::SetUp();
    WriteFile(ManualPackagePath(), "chinese");
    WriteFile(ManualBackupPath(), EnglishPackage());
    WriteFile(LogFilePath(), "old errors");
  }
};

// Refused before anything changes, the log included: a backup that the
// archiver does not find whole (or that is missing), and a file of the
// archiver's name that is not ours.
TEST_F(RestoreManualTest, RefusalsChangeNothing) {
  struct Case {
    std::optional<std::string> backup;
    std::optional<std::string> archiver;
    int code;
  } cases[] = {
      {EnglishPackage().substr(0, EnglishPackage().size() - 1), std::nullopt, BackupNotWhole},
      {std::nullopt, std::nullopt, BackupNotWhole},
      {EnglishPackage(), std::string("my own program"), ArchiverNotOurs},
  };
  for (const Case& c : cases) {
    fs::remove(ManualBackupPath());
    if (c.backup) WriteFile(ManualBackupPath(), *c.backup);
    if (c.archiver) WriteFile(ArchiverPath(), *c.archiver);
    EXPECT_EQ(CodeOf(RestoreManual), c.code);
    EXPECT_EQ(ReadFile(ManualPackagePath()), "chinese");
    EXPECT_EQ(ReadFile(LogFilePath()), "old errors");
    EXPECT_EQ(EntryExists(ManualBackupPath()), c.backup.has_value());
    if (c.backup) {
      EXPECT_EQ(ReadFile(ManualBackupPath()), *c.backup);
    }
    EXPECT_EQ(ReadFile(ArchiverPath()), c.archiver.value_or(""));
    fs::remove(ArchiverPath());
  }
}

TEST_F(RestoreManualTest, MissingPackageIsNoError) {
  fs::remove(ManualPackagePath());
  EXPECT_EQ(CodeOf(RestoreManual), 0);
  EXPECT_EQ(ReadFile(ManualPackagePath()), EnglishPackage());
}

// The rename fails: package.nw stays as it was, and so does the backup.
TEST_F(RestoreManualTest, FailedRenameKeepsBothFiles) {
  fs::remove(ManualPackagePath());
  fs::create_directories(ManualPackagePath() / "inside");
  EXPECT_EQ(CodeOf(RestoreManual), RenameFailed);
  EXPECT_TRUE(fs::is_directory(ManualPackagePath() / "inside"));
  EXPECT_EQ(ReadFile(ManualBackupPath()), EnglishPackage());
}

// Test mode without orveltest\book.zip: the missing file is named on the
// error stream, the run ends with exit code 1, and no scratch file stays.
TEST(InstallManualTest, TestModeWithoutBookArchiveSaysSoAndLeavesNothing) {
  testing_support::ScopedTempDir dir;
  testing_support::ConsoleCapture console;
  std::wostringstream errors;
  std::wstreambuf* const savedErrors = std::wcerr.rdbuf(errors.rdbuf());
  fs::create_directory(L"orveltest");
  try {
    InstallManual();
    ADD_FAILURE() << "no abort";
  } catch (const aborttype& abort) {
    EXPECT_EQ(abort.exitCode, 1);
  }
  std::wcerr.rdbuf(savedErrors);
  EXPECT_EQ(errors.str(), L"Error on orveltest\\book.zip!\n");
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
}

}  // namespace
