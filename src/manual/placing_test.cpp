#include "manual/placing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "manual/manual_paths.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CodeOf;
using testing_support::ReadFile;
using testing_support::WriteFile;
using S = PlacingStep;

// Every state that a placing passes through, on a drive with second names
// and on one without, and what is left from each.
TEST(PlacingTest, StepsLeftFromEveryState) {
  const struct {
    const char* state;
    PlacingFacts facts;
    bool withBackup;
    std::vector<PlacingStep> left;
  } cases[] = {
      {"not begun",
       {true, true, false, false},
       true,
       {S::PACKAGE_TO_PART, S::PART_TO_BACKUP, S::NEW_TO_PACKAGE}},
      {"not begun, backup kept", {true, true, false, false}, false, {S::NEW_TO_PACKAGE}},
      {"second name given", {true, true, true, false}, true, {S::PART_TO_BACKUP, S::NEW_TO_PACKAGE}},
      {"package moved (no second names)",
       {false, true, true, false},
       true,
       {S::PART_TO_BACKUP, S::NEW_TO_PACKAGE}},
      {"backup made by a second name", {true, true, false, true}, true, {S::NEW_TO_PACKAGE}},
      {"backup made by a move", {false, true, false, false}, true, {S::NEW_TO_PACKAGE}},
      {"result in place", {true, false, false, false}, true, {}},
      {"result in place, backup kept", {true, false, false, false}, false, {}},
      // A second name left over from a step after the last is only a name.
      {"result in place, second name left", {true, false, true, false}, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.state);
    EXPECT_EQ(PlacingStepsLeft(c.facts, c.withBackup), c.left);
  }
}

// The real disk, but for second names when the drive has none, and a
// rename that fails at the `failing`th call.
class Drive : public platform::RealDisk {
 public:
  void Link(const fs::path& from, const fs::path& to) override {
    if (!secondNames)
      throw fs::filesystem_error("link", from, to, std::make_error_code(std::errc::not_supported));
    RealDisk::Link(from, to);
  }
  void RenameOver(const fs::path& from, const fs::path& to) override {
    if (--failing == 0)
      throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
    RealDisk::RenameOver(from, to);
  }
  bool secondNames = true;
  int failing = 0;
};

class PlacingOnDiskTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(game_.At(ManualFolderPath()));
    WriteFile(game_.At(ManualPackagePath()), "english");
    WriteFile(game_.At(ManualNewPackagePath()), "result");
  }
  std::string Read(const fs::path& path) const {
    return platform::KindOf(game_.At(path)) == platform::EntryKind::FILE ? ReadFile(game_.At(path)) : "-";
  }
  // package.nw, the backup, the result and the second name.
  std::vector<std::string> State() const {
    return {Read(ManualPackagePath()), Read(ManualBackupPath()), Read(ManualNewPackagePath()),
            Read(ManualBackupPartPath())};
  }

  testing_support::ScopedTempDir dir_;
  Drive drive_;
  GameFolder game_{dir_.Path(), false, &drive_};
};

TEST_F(PlacingOnDiskTest, PackageBecomesTheBackupAndTheResultTakesItsName) {
  for (bool secondNames : {true, false}) {
    SCOPED_TRACE(secondNames);
    SetUp();
    drive_.secondNames = secondNames;
    WriteFile(game_.At(ManualBackupPath()), "older english");
    ASSERT_EQ(CodeOf([&] { PutResultInPlace(game_, true); }), 0);
    EXPECT_EQ(State(), (std::vector<std::string>{"result", "english", "-", "-"}));
    fs::remove(game_.At(ManualBackupPath()));
  }
  SetUp();
  WriteFile(game_.At(ManualBackupPath()), "the backup");
  ASSERT_EQ(CodeOf([&] { PutResultInPlace(game_, false); }), 0);
  EXPECT_EQ(State(), (std::vector<std::string>{"result", "the backup", "-", "-"}));
}

// A rename that fails leaves package.nw the player's, under its name; on a
// drive without second names it is given its name back.  A run killed at
// the same moment leaves what the next run finishes.
TEST_F(PlacingOnDiskTest, AFailedRenameLeavesThePlayersPackageAndAKilledOneIsFinished) {
  const struct {
    bool secondNames;
    int failing;
    int code;
  } cases[] = {
      {true, 1, BackupFailed},  {true, 2, InstallFailedUnchanged},  {false, 1, BackupFailed},
      {false, 2, BackupFailed}, {false, 3, InstallFailedUnchanged},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.secondNames << " " << c.failing);
    fs::remove_all(game_.At(ManualFolderPath()));
    SetUp();
    drive_.secondNames = c.secondNames;
    drive_.failing = c.failing;
    EXPECT_EQ(CodeOf([&] { PutResultInPlace(game_, true); }), c.code);
    EXPECT_EQ(Read(ManualPackagePath()), "english");
    EXPECT_EQ(Read(ManualNewPackagePath()), "result");

    drive_.failing = 0;
    ASSERT_EQ(CodeOf([&] { FinishPlacing(game_, true); }), 0);
    EXPECT_EQ(Read(ManualPackagePath()), "result");
    EXPECT_EQ(Read(ManualBackupPath()), "english");
    EXPECT_EQ(Read(ManualNewPackagePath()), "-");
  }
}

// Where the package was moved and its name cannot be given back, the
// journal's placing is left to the next run.
TEST_F(PlacingOnDiskTest, APackageThatCannotGetItsNameBackIsLeftToTheNextRun) {
  int calls = 0;
  struct Failing : Drive {
    int* calls;
    void RenameOver(const fs::path& from, const fs::path& to) override {
      if (++*calls >= 2)
        throw fs::filesystem_error("rename", from, to, std::make_error_code(std::errc::io_error));
      RealDisk::RenameOver(from, to);
    }
  } failing;
  failing.secondNames = false;
  failing.calls = &calls;
  GameFolder game = game_;
  game.disk = &failing;
  EXPECT_EQ(CodeOf([&] { PutResultInPlace(game, true); }), UndoFailed);
  EXPECT_EQ(State(), (std::vector<std::string>{"-", "-", "result", "english"}));
  ASSERT_EQ(CodeOf([&] { FinishPlacing(game_, true); }), 0);
  EXPECT_EQ(State(), (std::vector<std::string>{"result", "english", "-", "-"}));
}

}  // namespace
