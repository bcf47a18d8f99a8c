#include "manual/own_entries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::CodeOf;
using testing_support::WriteFile;

TEST(OwnEntriesTest, OurBytesAreAWholeOrCutShortWrite) {
  testing_support::ScopedTempDir dir;
  const std::string ours = "PK\x03\x04 our archive";
  const auto* data = reinterpret_cast<const std::uint8_t*>(ours.data());
  // The last case is one byte more, and the very byte that lies past ours
  // in memory (a string's terminator): only the length tells it.
  struct Case {
    std::string bytes;
    bool held;
  } cases[] = {
      {"", true},
      {ours.substr(0, 5), true},
      {ours, true},
      {ours + "!", false},
      {"PK\x03\x05", false},
      {"player's notes", false},
      {ours + std::string(1, '\0'), false},
  };
  const fs::path book = dir.Path() / "book.zip";
  for (const Case& c : cases) {
    WriteFile(book, c.bytes);
    EXPECT_EQ(HoldsPrefixOf(book, data, ours.size()), c.held) << c.bytes;
  }
  fs::remove(book);
  EXPECT_FALSE(HoldsPrefixOf(book, data, ours.size()));
  fs::create_directory(book);
  EXPECT_FALSE(HoldsPrefixOf(book, data, ours.size()));
}

TEST(OwnEntriesTest, TempIsOursOnlyWithTheMarker) {
  testing_support::ScopedTempDir dir;
  platform::RealDisk disk;
  const GameFolder game{dir.Path(), false, &disk};
  const fs::path temp = game.At(TempFolderPath());
  const auto isOurs = [&] { return IsOurs(game, OwnEntryOf(TempFolderPath())); };
  EXPECT_FALSE(isOurs());
  ASSERT_EQ(CodeOf([&] { MakeScratchFolder(game); }), 0);
  EXPECT_EQ(CodeOf([&] { MakeScratchFolder(game); }), FileReleaseFailed);  // never one that exists
  EXPECT_TRUE(isOurs());
  fs::remove(game.At(ScratchMarkerPath()));
  EXPECT_FALSE(isOurs());
  fs::remove_all(temp);
  WriteFile(temp, "a file named temp");
  EXPECT_FALSE(isOurs());
}

// Removes through the real disk and keeps the order.
class RemovalOrder : public platform::RealDisk {
 public:
  void Remove(const fs::path& path) override {
    removed.push_back(path.filename());
    RealDisk::Remove(path);
  }
  void RemoveBelow(const fs::path& root, const fs::path& relative) override {
    removed.push_back((root / relative).filename());
    RealDisk::RemoveBelow(root, relative);
  }
  std::vector<fs::path> removed;
};

// An archive may hold entries deeper than Windows' plain path limit of 260
// characters: the scratch folder still goes whole, and its marker last, so
// that a removal cut short leaves a folder still known as ours.
TEST(OwnEntriesTest, ScratchFolderGoesWholeAndItsMarkerLast) {
  testing_support::ScopedTempDir dir;
  RemovalOrder disk;
  const GameFolder game{dir.Path(), false, &disk};
  ASSERT_EQ(CodeOf([&] { MakeScratchFolder(game); }), 0);
  fs::path deep = game.At(TempFolderPath()) / "book";
  for (int i = 0; i < 6; ++i) deep /= "chapter-" + std::string(40, 'x');
  ASSERT_GT(fs::absolute(deep).native().size(), 300u);
  fs::create_directories(platform::ReachablePath(deep));
  WriteFile(platform::ReachablePath(deep / "notes.html"), "deep");
  WriteFile(game.At(TempFolderPath()) / "zz-after-the-marker", "");

  RemoveTree(disk, game.At(TempFolderPath()));
  EXPECT_FALSE(EntryExists(game.At(TempFolderPath())));
  ASSERT_GE(disk.removed.size(), 2u);
  EXPECT_EQ(disk.removed.end()[-2], ScratchMarkerPath().filename());
  EXPECT_EQ(disk.removed.back(), TempFolderPath());
}

#ifndef _WIN32
// A link is neither ours nor followed, nor removed (the Windows program
// under Wine could only delete what it leads to): what it points to is a
// player's.
TEST(OwnEntriesTest, LinksAreNotOursAndNotFollowed) {
  testing_support::ScopedTempDir dir;
  platform::RealDisk disk;
  const fs::path saves = dir.Path() / "saves";
  const fs::path temp = dir.Path() / TempFolderPath();
  fs::create_directory(saves);
  WriteFile(saves / ScratchMarkerPath().filename(), "");
  WriteFile(saves / "slot1", "precious");
  fs::create_directory_symlink(saves, temp);
  const GameFolder game{dir.Path(), false, &disk};
  EXPECT_FALSE(IsOurs(game, OwnEntryOf(TempFolderPath())));
  EXPECT_TRUE(EntryExists(temp));
  EXPECT_THROW(RemoveTree(disk, temp), fs::filesystem_error);
  EXPECT_TRUE(fs::is_symlink(temp));
  // Nor inside a folder that is ours.
  fs::remove(temp);
  fs::create_directory(temp);
  fs::create_symlink(saves / "slot1", temp / "slot1");
  EXPECT_THROW(RemoveTree(disk, temp), fs::filesystem_error);
  EXPECT_EQ(testing_support::ReadFile(saves / "slot1"), "precious");
}

// A link in the middle of a listed name leads out of temp: nothing is
// removed through it, not even a folder left empty there, and temp stays
// with the link (without the marker), as it does for a player's file.  Both
// forms of the marker: a list, and an earlier version's empty one, for
// which the pack's own book stands.
TEST(OwnEntriesTest, UnpackedFilesAreNotRemovedThroughALink) {
  const struct {
    const char* link;
    std::string marker;
    const char* outsideFile;
  } cases[] = {
      {"saves", "orvel-scratch 2\nsaves/save1.dat\nsaves/\n", "save1.dat"},
      {"book", "", "css/book.css"},
  };
  for (const auto& c : cases) {
    testing_support::ScopedTempDir dir;
    platform::RealDisk disk;
    const GameFolder game{dir.Path() / "game", false, &disk};
    const fs::path outside = dir.Path() / "outside";
    const fs::path temp = game.At(TempFolderPath());
    fs::create_directories(temp);
    fs::create_directories((outside / c.outsideFile).parent_path());
    WriteFile(outside / c.outsideFile, "a player's file");
    WriteFile(game.At(ScratchMarkerPath()), c.marker);
    fs::create_directory_symlink(outside, temp / c.link);

    EXPECT_FALSE(RemoveUnpackedFiles(game)) << c.link;
    EXPECT_EQ(testing_support::ReadFile(outside / c.outsideFile), "a player's file") << c.link;
    EXPECT_TRUE(fs::is_symlink(temp / c.link)) << c.link;
    EXPECT_FALSE(EntryExists(game.At(ScratchMarkerPath()))) << c.link;
  }
}
#endif

}  // namespace

namespace {

// Every removal of ours is decided here, from the moment and the facts.
TEST(OwnEntriesTest, RemovalOfEachRowAtEachMoment) {
  const OwnEntry& temp = OwnEntryOf(TempFolderPath());
  const OwnEntry& result = OwnEntryOf(ManualNewPackagePath());
  const OwnEntry& log = OwnEntryOf(LogFilePath());
  const OwnEntry& journal = OwnEntryOf(JournalPath());
  const EntryFacts ours{true, true, true};
  const EntryFacts notOurs{true, false, true};
  const EntryFacts missing{false, false, true};
  const EntryFacts oursNoPackage{true, true, false};
  const struct {
    const char* situation;
    const OwnEntry& row;
    OwnMoment moment;
    EntryFacts facts;
    Removal removal;
  } cases[] = {
      {"this run's temp after a failure", temp, AFTER_FAILURE, ours, Removal::REMOVE_TREE},
      {"this run's temp after success", temp, AFTER_SUCCESS, ours, Removal::REMOVE_TREE},
      {"an earlier run's temp at the start", temp, AT_INSTALL_START, ours, Removal::REMOVE_UNPACKED},
      {"an earlier run's temp at a repair", temp, AT_REPAIR, ours, Removal::REMOVE_UNPACKED},
      {"a temp not ours at the start", temp, AT_INSTALL_START, notOurs, Removal::NONE},
      {"a temp not ours at a repair", temp, AT_REPAIR, notOurs, Removal::KEEP_NOT_OURS},
      {"the result after a failure", result, AFTER_FAILURE, ours, Removal::REMOVE},
      {"the result, package.nw missing", result, AFTER_FAILURE, oursNoPackage, Removal::NONE},
      {"the result at a repair, package.nw missing", result, AT_REPAIR, oursNoPackage, Removal::NONE},
      {"the result by name, package.nw missing", result, ONE_ENTRY, oursNoPackage, Removal::NONE},
      {"a missing entry at the start, asked of the disk", result, AT_INSTALL_START, missing, Removal::REMOVE},
      {"a missing entry at a repair", result, AT_REPAIR, missing, Removal::NONE},
      {"the log stays after an install", log, AFTER_SUCCESS, ours, Removal::NONE},
      {"the log at the next start", log, AT_INSTALL_START, ours, Removal::REMOVE},
      {"the log by name", log, ONE_ENTRY, ours, Removal::REMOVE},
      {"the journal before its end", journal, AT_REPAIR, ours, Removal::NONE},
      {"the journal at its end", journal, AT_JOURNAL_END, ours, Removal::REMOVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.situation);
    EXPECT_EQ(RemovalOf(c.row, c.moment, c.facts), c.removal);
  }
}

}  // namespace
