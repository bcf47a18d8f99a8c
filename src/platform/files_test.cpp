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
  const std::string bytes = Pattern((3 << 20) + 17);  // more than one buffer
  WriteFile("from", bytes);
  ASSERT_TRUE(platform::CopyToNewFile("from", "to"));
  EXPECT_EQ(ReadFile("to"), bytes);

  WriteFile("kept", "keep me");
  EXPECT_FALSE(platform::CopyToNewFile("from", "kept"));
  EXPECT_EQ(ReadFile("kept"), "keep me");
  EXPECT_FALSE(platform::CopyToNewFile("missing", "new"));
  EXPECT_FALSE(fs::exists("new"));
  fs::create_directory("folder");
  EXPECT_FALSE(platform::CopyToNewFile("folder", "new"));
  EXPECT_FALSE(fs::exists("new"));
}

TEST(RenameOverTest, ReplacesTheTargetOrLeavesItAsItWas) {
  testing_support::ScopedTempDir dir;
  WriteFile("new", "english");
  WriteFile("old", "chinese");
  platform::RenameOver("new", "old");
  EXPECT_EQ(ReadFile("old"), "english");
  EXPECT_FALSE(fs::exists("new"));

  EXPECT_THROW(platform::RenameOver("missing", "old"), fs::filesystem_error);
  EXPECT_EQ(ReadFile("old"), "english");
  fs::create_directories("folder/inside");
  EXPECT_THROW(platform::RenameOver("old", "folder"), fs::filesystem_error);
  EXPECT_TRUE(fs::is_directory("folder/inside"));
  EXPECT_EQ(ReadFile("old"), "english");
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
  const std::string bytes = Pattern(3 << 20);
  WriteFile("from", bytes);
  FileSizeLimit limit(1 << 20);
  EXPECT_FALSE(
      platform::WriteNewFile("new", reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  EXPECT_FALSE(fs::exists("new"));
  EXPECT_FALSE(platform::CopyToNewFile("from", "copy"));
  EXPECT_FALSE(fs::exists("copy"));
  EXPECT_TRUE(platform::WriteNewFile("small", reinterpret_cast<const std::uint8_t*>(bytes.data()), 1000));
  EXPECT_EQ(ReadFile("small"), bytes.substr(0, 1000));
}
#endif

}  // namespace
