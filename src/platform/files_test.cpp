#include "platform/files.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/test_support.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::ReadFile;
using testing_support::WriteFile;

std::string Pattern(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 4096);
  return bytes;
}

TEST(CopyToNewFileTest, CopiesEveryByteAndNeverReplaces) {
  testing_support::ScopedTempDir dir;
  const auto at = [&](const char* name) { return dir.Path() / name; };
  const std::string bytes = Pattern((3 << 20) + 17);  // more than one buffer
  WriteFile(at("from"), bytes);
  ASSERT_FALSE(platform::CopyToNewFile(at("from"), at("to")));
  EXPECT_EQ(ReadFile(at("to")), bytes);

  WriteFile(at("kept"), "keep me");
  // Each failure answers the system's own error.
  EXPECT_EQ(platform::CopyToNewFile(at("from"), at("kept")), std::errc::file_exists);
  EXPECT_EQ(ReadFile(at("kept")), "keep me");
  EXPECT_EQ(platform::CopyToNewFile(at("missing"), at("new")), std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(at("new")));
  fs::create_directory(at("folder"));
  EXPECT_TRUE(platform::CopyToNewFile(at("folder"), at("new")));
  EXPECT_FALSE(fs::exists(at("new")));
}

TEST(WriteNewFileTest, WritesEveryByteAndNeverReplaces) {
  testing_support::ScopedTempDir dir;
  const auto at = [&](const char* name) { return dir.Path() / name; };
  const std::string bytes = Pattern(100000);
  const auto write = [&](const fs::path& path) {
    return platform::WriteNewFile(path, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  };
  ASSERT_FALSE(write(at("new")));
  EXPECT_EQ(ReadFile(at("new")), bytes);

  WriteFile(at("kept"), "keep me");
  EXPECT_EQ(write(at("kept")), std::errc::file_exists);
  EXPECT_EQ(ReadFile(at("kept")), "keep me");
  fs::create_directory(at("folder"));
  EXPECT_TRUE(write(at("folder")));
  EXPECT_EQ(write(dir.Path() / "missing" / "new"), std::errc::no_such_file_or_directory);
}

TEST(RenameOverTest, ReplacesTheTargetOrLeavesItAsItWas) {
  testing_support::ScopedTempDir dir;
  const auto at = [&](const char* name) { return dir.Path() / name; };
  WriteFile(at("new"), "english");
  WriteFile(at("old"), "chinese");
  platform::RenameOver(at("new"), at("old"));
  EXPECT_EQ(ReadFile(at("old")), "english");
  EXPECT_FALSE(fs::exists(at("new")));

  EXPECT_THROW(platform::RenameOver(at("missing"), at("old")), fs::filesystem_error);
  EXPECT_EQ(ReadFile(at("old")), "english");
  fs::create_directories(at("folder/inside"));
  EXPECT_THROW(platform::RenameOver(at("old"), at("folder")), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory(at("folder/inside")));
  EXPECT_EQ(ReadFile(at("old")), "english");
}

#ifndef _WIN32
// A file-size limit makes the system cut a write short and then refuse it
// (EFBIG), as a full disk does (ENOSPC).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    const rlimit limit{bytes, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
    savedSignal_ = signal(SIGXFSZ, SIG_IGN);  // else the process is ended
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedSignal_);
  }

 private:
  rlimit saved_{};
  void (*savedSignal_)(int) = nullptr;
};

TEST(FilesTest, ShortWritesFailAndLeaveNoPartialFile) {
  testing_support::ScopedTempDir dir;
  const auto at = [&](const char* name) { return dir.Path() / name; };
  const std::string bytes = Pattern(3 << 20);
  WriteFile(at("from"), bytes);
  FileSizeLimit limit(1 << 20);
  EXPECT_EQ(
      platform::WriteNewFile(at("new"), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
      std::errc::file_too_large);
  EXPECT_FALSE(fs::exists(at("new")));
  EXPECT_EQ(platform::CopyToNewFile(at("from"), at("copy")), std::errc::file_too_large);
  EXPECT_FALSE(fs::exists(at("copy")));
  EXPECT_FALSE(
      platform::WriteNewFile(at("small"), reinterpret_cast<const std::uint8_t*>(bytes.data()), 1000));
  EXPECT_EQ(ReadFile(at("small")), bytes.substr(0, 1000));
}
#endif

// The disk behind which an install makes its changes: a removal of what is
// not there is no error, one that fails is.  Every failure names its path
// and holds the system's error.
TEST(RealDiskTest, RemovesAndMakesFolders) {
  testing_support::ScopedTempDir dir;
  platform::RealDisk disk;
  const fs::path folder = dir.Path() / "temp";
  disk.MakeFolder(folder);
  const auto failure = [](auto operation) -> std::pair<fs::path, std::error_code> {
    try {
      operation();
    } catch (const fs::filesystem_error& error) {
      return {error.path1(), error.code()};
    }
    return {};
  };
  EXPECT_EQ(failure([&] { disk.MakeFolder(folder); }),
            std::make_pair(folder, std::make_error_code(std::errc::file_exists)));
  WriteFile(folder / "inside", "x");
  const auto [path, error] = failure([&] { disk.Remove(folder); });
  EXPECT_EQ(path, folder);
  EXPECT_TRUE(error) << "a folder that is not empty stays";
  EXPECT_EQ(failure([&] { disk.CopyToNewFile(folder / "inside", folder / "inside"); }).first,
            folder / "inside");
  disk.Remove(folder / "inside");
  disk.Remove(folder / "inside");
  disk.Remove(folder);
  EXPECT_FALSE(fs::exists(folder));
}

}  // namespace

namespace {

TEST(KindOfTest, TellsLinksFromWhatTheyLeadTo) {
  testing_support::ScopedTempDir dir;
  const auto at = [&](const char* name) { return dir.Path() / name; };
  WriteFile(at("file"), "bytes");
  fs::create_directory(at("folder"));
  EXPECT_EQ(platform::KindOf(at("missing")), platform::EntryKind::MISSING);
  EXPECT_FALSE(fs::exists(at("missing"))) << "looking leaves nothing behind";
  EXPECT_EQ(platform::KindOf(at("file")), platform::EntryKind::FILE);
  EXPECT_EQ(platform::KindOf(at("folder")), platform::EntryKind::FOLDER);
#ifndef _WIN32
  // The Windows program meets links only under Wine: the end-to-end
  // scenarios plant them there.
  fs::create_symlink(at("file"), at("to-file"));
  fs::create_directory_symlink(at("folder"), at("to-folder"));
  fs::create_symlink(at("nothing"), at("dangling"));
  for (const char* link : {"to-file", "to-folder", "dangling"})
    EXPECT_EQ(platform::KindOf(at(link)), platform::EntryKind::LINK) << link;
#endif
}

}  // namespace

namespace {

// What a removal below a root raised, or no error.
std::error_code RemoveBelowError(const fs::path& root, const fs::path& relative) {
  try {
    platform::RemoveBelow(root, relative);
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.path1(), root / relative);
    return error.code();
  }
  return {};
}

TEST(RemoveBelowTest, RemovesOneEntryByItsWayFromTheRoot) {
  testing_support::ScopedTempDir dir;
  const fs::path root = dir.Path() / "game";
  fs::create_directories(root / "temp/book/css");
  fs::create_directories(root / "temp/empty");
  WriteFile(root / "temp/book/css/book.css", "css");
  WriteFile(root / "temp/book/toc.html", "toc");
  WriteFile(dir.Path() / "outside", "a player's file");

  EXPECT_FALSE(RemoveBelowError(root, "temp/book/css/book.css"));
  EXPECT_FALSE(fs::exists(root / "temp/book/css/book.css"));
  EXPECT_FALSE(RemoveBelowError(root, "temp/book/css/"));  // as a marker lists a folder
  EXPECT_FALSE(fs::exists(root / "temp/book/css"));
  EXPECT_FALSE(RemoveBelowError(root, "temp/empty"));
  EXPECT_FALSE(fs::exists(root / "temp/empty"));
  // Absence, of the entry or of a folder on the way, is no error.
  for (const char* gone : {"temp/empty", "temp/missing/x", "temp/book/toc.html/x"})
    EXPECT_FALSE(RemoveBelowError(root, gone)) << gone;
  EXPECT_FALSE(RemoveBelowError(dir.Path() / "no-game", "temp"));
  EXPECT_TRUE(RemoveBelowError(root, "temp/book")) << "a folder that is not empty stays";
  EXPECT_EQ(ReadFile(root / "temp/book/toc.html"), "toc");
  // A path that could lead anywhere but below the root is refused, whatever
  // it would reach.
  for (const char* out : {"", ".", "../outside", "temp/../../outside", "temp/./book/toc.html"})
    EXPECT_EQ(RemoveBelowError(root, out), std::errc::invalid_argument) << out;
  EXPECT_EQ(RemoveBelowError(root, dir.Path() / "outside"), std::errc::invalid_argument);
  EXPECT_EQ(ReadFile(dir.Path() / "outside"), "a player's file");
  EXPECT_EQ(ReadFile(root / "temp/book/toc.html"), "toc");
}

TEST(RemoveBelowTest, KindBelowLooksAtEveryNameOnTheWay) {
  testing_support::ScopedTempDir dir;
  fs::create_directories(dir.Path() / "temp/book");
  WriteFile(dir.Path() / "temp/book/toc.html", "toc");
  const struct {
    const char* relative;
    platform::EntryKind kind;
  } cases[] = {
      {"temp/book", platform::EntryKind::FOLDER},
      {"temp/book/", platform::EntryKind::FOLDER},
      {"temp/book/toc.html", platform::EntryKind::FILE},
      {"temp/missing", platform::EntryKind::MISSING},
      {"temp/missing/x", platform::EntryKind::MISSING},
      {"temp/book/toc.html/x", platform::EntryKind::MISSING},
      {"temp/../temp/book", platform::EntryKind::OTHER},
      {"", platform::EntryKind::OTHER},
  };
  for (const auto& c : cases) EXPECT_EQ(platform::KindBelow(dir.Path(), c.relative), c.kind) << c.relative;
}

#ifndef _WIN32
// A link anywhere on the way is refused, and so is one at the end: the
// link stays, and what it leads to is untouched.  (The Windows program
// meets links only under Wine: the end-to-end scenarios plant them there.)
TEST(RemoveBelowTest, FollowsNoLinkAndRemovesNone) {
  testing_support::ScopedTempDir dir;
  const fs::path root = dir.Path() / "game";
  const fs::path outside = dir.Path() / "outside";
  fs::create_directories(outside / "css");
  fs::create_directories(outside / "empty");
  WriteFile(outside / "save1.dat", "a player's save");
  WriteFile(outside / "css/book.css", "a player's css");
  fs::create_directories(root / "temp/book");
  fs::create_directory_symlink(outside, root / "temp/saves");
  fs::create_directory_symlink(outside, root / "temp/book/css-link");
  fs::create_symlink(outside / "save1.dat", root / "temp/save-link");
  fs::create_symlink(outside / "nothing", root / "temp/dangling");
  for (const char* through :
       {"temp/saves/save1.dat", "temp/saves/empty", "temp/saves/css/book.css", "temp/book/css-link/save1.dat",
        "temp/saves", "temp/save-link", "temp/dangling"}) {
    EXPECT_EQ(RemoveBelowError(root, through), std::errc::operation_not_permitted) << through;
    EXPECT_EQ(platform::KindBelow(root, through), platform::EntryKind::LINK) << through;
  }
  // The game folder itself may be reached through a link: it is the root.
  WriteFile(root / "temp/book/toc.html", "toc");
  fs::create_directory_symlink(root, dir.Path() / "game-link");
  EXPECT_FALSE(RemoveBelowError(dir.Path() / "game-link", "temp/book/toc.html"));
  EXPECT_FALSE(fs::exists(root / "temp/book/toc.html"));
  for (const char* link : {"temp/saves", "temp/book/css-link", "temp/save-link", "temp/dangling"})
    EXPECT_TRUE(fs::is_symlink(root / link)) << link;
  EXPECT_EQ(ReadFile(outside / "save1.dat"), "a player's save");
  EXPECT_EQ(ReadFile(outside / "css/book.css"), "a player's css");
  EXPECT_TRUE(fs::is_directory(outside / "empty"));
}
#endif

}  // namespace
