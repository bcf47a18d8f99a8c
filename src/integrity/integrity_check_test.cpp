#include "integrity/integrity_check.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <optional>
#include <random>
#include <string>

#include "core/errors.h"
#include "integrity/md5.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;

const char kAbcDigest[] = "900150983CD24FB0D6963F7D28E17F72";
const wchar_t kChecking[] = L"正在校验游戏文件完整性，请稍候...\n";
const wchar_t kInvalid[] = L"无效的选项，请重新选择：";

std::string RandomBytes(std::mt19937& random, std::size_t size) {
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

std::string Digest(const std::string& bytes) {
  MD5 md5;
  md5.update(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<std::uint32_t>(bytes.size()));
  return md5.hexdigest();
}

TEST(FileDigestTest, FilesOfEdgeSizesMatchTheirBytes) {
  testing_support::ScopedTempDir dir;
  std::mt19937 random(7);
  // Empty, a multiple of the 256 KiB read (its last read returns nothing),
  // and one byte either side of it.
  for (std::size_t size : {0, 262143, 262144, 524288, 524289}) {
    const std::string bytes = RandomBytes(random, size);
    testing_support::WriteFile(dir.Path() / "f", bytes);
    EXPECT_EQ(FileDigest(dir.Path() / "f"), Digest(bytes)) << size << " bytes";
  }
}

TEST(FileDigestTest, UnreadableFileRaisesCodeTwo) {
  testing_support::ScopedTempDir dir;
  fs::create_directory(dir.Path() / "folder");
  // A missing file fails to open; a folder opens on Linux but cannot be read,
  // which must end the digest rather than loop for ever.
  for (const char* path : {"missing", "folder"}) {
    EXPECT_EQ(testing_support::CodeOf([&] { FileDigest(dir.Path() / path); }), GameFileAccessFailed) << path;
  }
}

#ifndef _WIN32
// Random files of random sizes against coreutils' md5sum.
TEST(FileDigestTest, AgreesWithMd5sumOnRandomFiles) {
  testing_support::ScopedTempDir dir;
  std::random_device seed;
  std::mt19937 random(seed());
  for (int i = 0; i < 20; ++i) {
    const std::size_t size = random() % 300000;
    const fs::path name = dir.Path() / ("r" + std::to_string(i));
    testing_support::WriteFile(name, RandomBytes(random, size));
    std::FILE* pipe = popen(("md5sum '" + name.string() + "'").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[33] = {};
    ASSERT_EQ(std::fread(line, 1, 32, pipe), 32u);
    pclose(pipe);
    std::string expected(line);
    for (char& c : expected) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FileDigest(name), expected) << size << " bytes";
  }
}
#endif

class IntegrityCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::WriteFile(dir_.Path() / "file", "abc"); }

  // VERIFIED only by the digest: a player who goes on past a mismatch
  // proceeds with a package that must still be tested before its backup.
  enum Outcome { VERIFIED, PROCEEDED, DECLINED };
  // The check, with `typed` as what the player types; its console stays to
  // be read.
  Outcome Check(const std::string& expected, const std::string& typed = "") {
    console_.emplace(typed);
    game_.console = &*console_;
    try {
      return CheckFileIntegrity(game_, "file", expected, L"Q?") ? VERIFIED : PROCEEDED;
    } catch (const exittype&) {
      return DECLINED;
    }
  }

  testing_support::ScopedTempDir dir_;
  GameFolder game_{dir_.Path()};
  std::optional<testing_support::ScriptedConsole> console_;
};

TEST_F(IntegrityCheckTest, MatchingFilePrintsOneLineAndAsksNothing) {
  EXPECT_EQ(Check(kAbcDigest, "n\n"), VERIFIED);
  EXPECT_EQ(console_->Text(), kChecking);
  EXPECT_EQ(console_->Unread(), "n\n");
}

TEST_F(IntegrityCheckTest, AnswersToAMismatch) {
  struct Case {
    const char* typed;
    Outcome outcome;
    int invalidMessages;
    const char* unread;
  } cases[] = {
      {"Y\n", PROCEEDED, 0, "\n"},
      {"  y\n", PROCEEDED, 0, "\n"},
      {"N\n", DECLINED, 0, "\n"},
      {"n", DECLINED, 0, ""},
      {"yes\n", PROCEEDED, 0, "es\n"},
      {"abc\ny\n", PROCEEDED, 3, "\n"},
      {"x 7 ?\nn\n", DECLINED, 3, "\n"},
      // Nobody left to answer: taken as a refusal, not an endless loop.
      {"", DECLINED, 0, ""},
      {"ab", DECLINED, 2, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Check("00000000000000000000000000000000", c.typed), c.outcome) << c.typed;
    std::wstring expected = std::wstring(kChecking) + L"Q?";
    for (int i = 0; i < c.invalidMessages; ++i) expected += kInvalid;
    EXPECT_EQ(console_->Text(), expected) << c.typed;
    EXPECT_EQ(console_->Unread(), c.unread) << c.typed;
  }
}

TEST_F(IntegrityCheckTest, LowerCaseDigestNeverMatches) {
  EXPECT_EQ(Check("900150983cd24fb0d6963f7d28e17f72", "n"), DECLINED);
}

TEST_F(IntegrityCheckTest, MissingFileRaisesCodeTwoAfterTheCheckingLine) {
  testing_support::ScriptedConsole console;
  game_.console = &console;
  EXPECT_EQ(testing_support::CodeOf([&] { CheckFileIntegrity(game_, "missing", kAbcDigest, L"Q?"); }),
            GameFileAccessFailed);
  EXPECT_EQ(console.Text(), kChecking);
}

TEST_F(IntegrityCheckTest, TestModeChecksNothing) {
  game_.testMode = true;
  testing_support::ScriptedConsole console("n\n");
  game_.console = &console;
  EXPECT_FALSE(CheckFileIntegrity(game_, "missing", kAbcDigest, L"Q?"));
  EXPECT_EQ(console.Text(), L"");
  EXPECT_EQ(console.Unread(), "n\n");
}

}  // namespace
