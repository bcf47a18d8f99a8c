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
