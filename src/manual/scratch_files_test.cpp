/*
 * Checks on real files what counts as ours: a file holding the archive's first bytes, and a temp
 * folder carrying the marker. The folder test takes one path through several states, so its steps
 * depend on their order.
 */
#include "manual/scratch_files.h"

#include <gtest/gtest.h>

#include <string>

#include "manual/manual.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::WriteFile;

TEST(ScratchFilesTest, OurBytesAreAWholeOrCutShortWrite) {
  testing_support::ScopedTempDir dir;
  const std::string ours = "PK\x03\x04 our archive";
  const auto* data = reinterpret_cast<const std::uint8_t*>(ours.data());
  struct Case {
    std::string bytes;
    // The first 5 of the 16 bytes are held; 17 bytes, or 4 whose last differs, are not.
    bool held;
  } cases[] = {
      {"", true},          {ours.substr(0, 5), true}, {ours, true},
      {ours + "!", false}, {"PK\x03\x05", false},     {"player's notes", false},
  };
  for (const Case& c : cases) {
    WriteFile("book.zip", c.bytes);
    EXPECT_EQ(HoldsPrefixOf("book.zip", data, ours.size()), c.held) << c.bytes;
  }
  // An empty file is held, but a missing one or a folder at that path must not be.
  fs::remove("book.zip");
  EXPECT_FALSE(HoldsPrefixOf("book.zip", data, ours.size()));
  fs::create_directory("book.zip");
  EXPECT_FALSE(HoldsPrefixOf("book.zip", data, ours.size()));
}

TEST(ScratchFilesTest, TempIsOursOnlyWithTheMarker) {
  testing_support::ScopedTempDir dir;
  EXPECT_FALSE(IsOurScratchFolder(TempFolderPath()));
  ASSERT_TRUE(MakeScratchFolder());
  EXPECT_TRUE(IsOurScratchFolder(TempFolderPath()));
  UnmarkScratchFolder();
  EXPECT_FALSE(IsOurScratchFolder(TempFolderPath()));
  // fs::is_empty throws on a missing path, so the folder itself must outlast its marker.
  EXPECT_TRUE(fs::is_empty(TempFolderPath()));  // nothing of ours goes into the add
  ASSERT_TRUE(MarkScratchFolder());
  EXPECT_TRUE(IsOurScratchFolder(TempFolderPath()));
  fs::remove_all(TempFolderPath());
  WriteFile(TempFolderPath(), "a file named temp");
  EXPECT_FALSE(IsOurScratchFolder(TempFolderPath()));
}

#ifndef _WIN32
// A link is neither ours nor followed: what it points to is a player's.
TEST(ScratchFilesTest, LinksAreNotOursAndNotFollowed) {
  testing_support::ScopedTempDir dir;
  fs::create_directory("saves");
  // A check that followed the link would find a file with the marker's name here.
  WriteFile(fs::path("saves") / ScratchMarkerPath().filename(), "");
  WriteFile("saves/slot1", "precious");
  fs::create_directory_symlink("saves", TempFolderPath());
  EXPECT_FALSE(IsOurScratchFolder(TempFolderPath()));
  EXPECT_TRUE(EntryExists(TempFolderPath()));
  RemoveTree(TempFolderPath());
  EXPECT_FALSE(EntryExists(TempFolderPath()));
  // Removing through the link would have deleted this file.
  EXPECT_EQ(testing_support::ReadFile("saves/slot1"), "precious");
}
#endif

}  // namespace
