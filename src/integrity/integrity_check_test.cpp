#include "integrity/integrity_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/errors.h"
#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;

const char kAbcDigest[] = "900150983CD24FB0D6963F7D28E17F72";
const wchar_t kChecking[] = L"正在校验游戏文件完整性，请稍候...\n";
const wchar_t kInvalid[] = L"无效的选项，请重新选择：";

// Standard input replaced by a fixed text for the object's lifetime.
class FakeInput {
 public:
  explicit FakeInput(const std::string& text) : text_(text), saved_(std::cin.rdbuf(text_.rdbuf())) {
    std::cin.clear();
  }
  ~FakeInput() {
    std::cin.rdbuf(saved_);
    std::cin.clear();
  }
  std::string Rest() {
    std::cin.clear();
    return std::string(std::istreambuf_iterator<char>(std::cin), {});
  }

 private:
  std::istringstream text_;
  std::streambuf* saved_;
};

class IntegrityCheckTest : public ::testing::Test {
 protected:
  void SetUp() override { testing_support::WriteFile(dir_.Path() / "file", "abc"); }

  enum Outcome { PROCEEDED, DECLINED };
  Outcome Check(const std::string& expected) {
    try {
      CheckFileIntegrity(game_, "file", expected, L"Q?");
      return PROCEEDED;
    } catch (const exittype&) {
      return DECLINED;
    }
  }

  testing_support::ScopedTempDir dir_;
  GameFolder game_{dir_.Path()};
};

TEST_F(IntegrityCheckTest, MatchingFilePrintsOneLineAndAsksNothing) {
  FakeInput input("n\n");
  testing_support::ConsoleCapture console;
  EXPECT_EQ(Check(kAbcDigest), PROCEEDED);
  EXPECT_EQ(console.Text(), kChecking);
  EXPECT_EQ(input.Rest(), "n\n");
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
    FakeInput input(c.typed);
    testing_support::ConsoleCapture console;
    EXPECT_EQ(Check("00000000000000000000000000000000"), c.outcome) << c.typed;
    std::wstring expected = std::wstring(kChecking) + L"Q?";
    for (int i = 0; i < c.invalidMessages; ++i) expected += kInvalid;
    EXPECT_EQ(console.Text(), expected) << c.typed;
    EXPECT_EQ(input.Rest(), c.unread) << c.typed;
  }
}

TEST_F(IntegrityCheckTest, LowerCaseDigestNeverMatches) {
  FakeInput input("n");
  testing_support::ConsoleCapture console;
  EXPECT_EQ(Check("900150983cd24fb0d6963f7d28e17f72"), DECLINED);
}

TEST_F(IntegrityCheckTest, MissingFileRaisesCodeTwoAfterTheCheckingLine) {
  testing_support::ConsoleCapture console;
  try {
    CheckFileIntegrity(game_, "missing", kAbcDigest, L"Q?");
    FAIL() << "no error";
  } catch (const errortype& error) {
    EXPECT_EQ(error.code, GameFileAccessFailed);
  }
  EXPECT_EQ(console.Text(), kChecking);
}

TEST_F(IntegrityCheckTest, TestModeChecksNothing) {
  game_.testMode = true;
  testing_support::ConsoleCapture console;
  FakeInput input("n\n");
  CheckFileIntegrity(game_, "missing", kAbcDigest, L"Q?");
  EXPECT_EQ(console.Text(), L"");
}

}  // namespace
