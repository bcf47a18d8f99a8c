#include "core/errors.h"

#include <gtest/gtest.h>

#include "testing/test_support.h"

namespace {

std::wstring Reported(std::int32_t code) {
  testing_support::ScriptedConsole console;
  ReportError(console, errortype{static_cast<ErrorCode>(code)});
  return console.Text();
}

TEST(ReportErrorTest, PrintsTheMessageOfEveryListedCodeWithoutLineBreaks) {
  const struct {
    std::int32_t code;
    const wchar_t* message;
  } table[] = {
      {1, L"调取汉化资源文件失败，请检查汉化包是否受损。"},
      {2, L"访问游戏文件失败，请确认本程序已经放在Velmarra文件夹下，并且游戏文件没有被其他程序占用。"},
      {3, L"释放文件因未知原因失败。"},
      {4, L"未能正确读取日志文件，无法确定汉化是否成功完成。"},
      {5,
       L"汉化安装已完成，但安装过程中出现了一些错误，因此不能确定是否成功。\n在orvel.log文件中有关于错误的更详细的信息。"},
      {6, L"尝试删除文件因未知原因失败。"},
      {8, L"重命名文件失败，未能还原英文文件。"},
      {9,
       L"未能在游戏文件中找到文本段的位置，可能是因为游戏版本不同或游戏文件已损坏导致的，汉化因而未能安装。"},
  };
  for (const auto& row : table) EXPECT_EQ(Reported(row.code), row.message) << row.code;
}

TEST(ReportErrorTest, CodesOutsideTheTableShowTheirNumber) {
  for (std::int32_t code : {0, 7, 42, 99, -3})
    EXPECT_EQ(Reported(code), L"汉化包安装程序发生了未知的错误，错误代码为：" + std::to_wstring(code));
}

}  // namespace

namespace {

namespace fs = std::filesystem;

// The log's line for a failed file operation: the file as the game folder
// holds it, and the system's words without the line end Windows gives them.
TEST(ErrorLogLineTest, NamesTheFileInTheGameFolderAndWhy) {
  const fs::path root = fs::path("games") / "velmarra";
  const std::string separator(1, static_cast<char>(fs::path::preferred_separator));
  const struct {
    errortype error;
    fs::path root;
    std::string line;
  } table[] = {
      {FileError(RenameFailed, root / "TechnicalManual" / "package.nw.bak",
                 std::make_error_code(std::errc::operation_not_permitted)),
       root,
       "TechnicalManual" + separator +
           "package.nw.bak: " + std::make_error_code(std::errc::operation_not_permitted).message()},
      {errortype{FileDeleteFailed, "orvel.log", "Access denied.\r\n"}, fs::path(),
       "orvel.log: Access denied."},
      {errortype{FileDeleteFailed, "/elsewhere/file", "gone"}, root,
       fs::path("/elsewhere/file").make_preferred().u8string() + ": gone"},
      {errortype{InstallFailedUnchanged}, root, ""},
  };
  for (const auto& row : table) EXPECT_EQ(ErrorLogLine(row.error, row.root), row.line) << row.line;
}

}  // namespace
