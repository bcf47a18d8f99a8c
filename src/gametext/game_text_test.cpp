#include "gametext/game_text.h"

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <string>

#include "core/embedded_resource.h"
#include "core/errors.h"
#include "gametext/table_check.h"
#include "gametext/test_util.h"
#include "gametext/text_table.h"
#include "gtest/gtest.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <share.h>
#else
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using gametext_test::ReadFile;
using gametext_test::WriteFile;
using testing_support::CodeOf;

// A data file: some bytes, "English", five bytes, the text area of `length`
// bytes, nine bytes, "French", some more bytes.
struct DataFile {
  explicit DataFile(std::int64_t length) : area(static_cast<std::size_t>(length), 'o') {}
  std::string Bytes() const { return head + "English" + "\x01\x02\x03\x04\x05" + area + tail; }
  std::size_t Start() const { return head.size() + 12; }
  // The file with `text` and zero bytes in the area.
  std::string With(const std::string& text) const {
    std::string bytes = Bytes();
    std::string written = text + std::string(area.size() - text.size(), '\0');
    return bytes.replace(Start(), area.size(), written);
  }

  std::string head = std::string(300, 'h') + "Frenc";
  std::string area;
  std::string tail = std::string("987654321") + "French" + "English French tail";
};

std::string HexOf(std::size_t value) {
  std::ostringstream out;
  out << std::hex << value;
  return out.str();
}

const std::string kHeader = kTextTableHeader;

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::wstring LocatorLines(const DataFile& file) {
  return L"正在定位文本字段位置，这可能需要较长时间，请坐和放宽^_^\n找到文本起始点：0x" +
         Widen(HexOf(file.Start())) + L"\n找到文本长度：0x" + Widen(HexOf(file.area.size())) + L"\n";
}

class GameTextTest : public gametext_test::ScopedTempFolder {
 protected:
  void SetUp() override {
    ScopedTempFolder::SetUp();
    game_ = GameFolder{Root(), false, &disk_, nullptr, &FreshConsole()};
  }
  // A new console for what comes next, in place of the one before.
  testing_support::ScriptedConsole& FreshConsole() {
    console_.emplace();
    game_.console = &*console_;
    return *console_;
  }
  // Puts `bytes` as the data file into `folder` of the game folder.
  fs::path MakeData(const char* folder, const std::string& bytes) const {
    fs::create_directory(Root() / folder);
    const fs::path path = Root() / folder / "sharedassets0.assets";
    WriteFile(path, bytes);
    return path;
  }
  int WriteCode(const std::string& text) const {
    return CodeOf([&] { WriteGameText(game_, text); });
  }
  fs::path TestTable() const { return Root() / "orveltest" / "English.csv"; }

  platform::RealDisk disk_;
  std::optional<testing_support::ScriptedConsole> console_;
  GameFolder game_;
};

TEST_F(GameTextTest, WritesTheTextAndZerosAndNothingElse) {
  const DataFile file(100);
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"shorter text", std::string(60, 't')}, {"exact fit", std::string(100, 't')}, {"empty text", ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = MakeData("Data", file.Bytes());
    testing_support::ScriptedConsole& console = FreshConsole();
    WriteGameText(game_, c.text);
    EXPECT_EQ(ReadFile(path), file.With(c.text));
    EXPECT_EQ(console.Text(), LocatorLines(file));
  }
}

TEST_F(GameTextTest, RefusesATextOneByteTooLong) {
  const DataFile file(100);
  const fs::path path = MakeData("Data", file.Bytes());
  testing_support::ScriptedConsole& console = FreshConsole();
  EXPECT_EQ(WriteCode(std::string(101, 't')), TextSegmentNotFound);
  EXPECT_EQ(ReadFile(path), file.Bytes());
  EXPECT_EQ(console.Text(), LocatorLines(file));
}

// The start is on the screen as soon as it is found, before the second
// search, which may still fail.
TEST_F(GameTextTest, MissingKeysAreCodeNine) {
  const std::wstring notice = L"正在定位文本字段位置，这可能需要较长时间，请坐和放宽^_^\n";
  const struct {
    std::string bytes;
    std::wstring shown;
  } cases[] = {
      {"no keys at all", notice},
      {"French before English", notice + L"找到文本起始点：0x1a\n"},
      {"English, no f.", notice + L"找到文本起始点：0xc\n"},
  };
  for (const auto& c : cases) {
    const fs::path path = MakeData("Data", c.bytes);
    testing_support::ScriptedConsole& console = FreshConsole();
    EXPECT_EQ(WriteCode("t"), TextSegmentNotFound) << c.bytes;
    EXPECT_EQ(ReadFile(path), c.bytes);
    EXPECT_EQ(console.Text(), c.shown) << c.bytes;
  }
}

TEST_F(GameTextTest, ChoosesVelmarraDataBeforeData) {
  const DataFile file(50);
  const fs::path velmarra = MakeData("Velmarra_Data", file.Bytes());
  const fs::path data = MakeData("Data", file.Bytes());
  EXPECT_TRUE(HasProductDataFolder(game_));
  WriteGameText(game_, "text");
  EXPECT_EQ(ReadFile(velmarra), file.With("text"));
  EXPECT_EQ(ReadFile(data), file.Bytes());
  fs::remove_all(Root() / "Velmarra_Data");
  EXPECT_FALSE(HasProductDataFolder(game_));
}

// Before the locator prints anything.
TEST_F(GameTextTest, FolderOrFileMissingIsCodeTwo) {
  testing_support::ScriptedConsole& console = FreshConsole();
  EXPECT_EQ(WriteCode("t"), GameFileAccessFailed);  // neither folder
  EXPECT_EQ(CodeOf([&] { HasProductDataFolder(game_); }), GameFileAccessFailed);
  fs::create_directory(Root() / "Data");  // the folder without its data file
  EXPECT_EQ(WriteCode("t"), GameFileAccessFailed);
  WriteFile(Root() / "Velmarra_Data", "a file counts as the folder");
  EXPECT_TRUE(HasProductDataFolder(game_));
  EXPECT_EQ(WriteCode("t"), GameFileAccessFailed);
  EXPECT_EQ(console.Text(), L"");
}

// A data file that this user may not write (POSIX), or that another
// program holds open without sharing it (Windows), fails to open.
TEST_F(GameTextTest, DataFileThatCannotBeWrittenIsCodeTwo) {
  const DataFile file(50);
  const fs::path path = MakeData("Data", file.Bytes());
#if defined(_WIN32)
  const int holder = _wsopen(path.c_str(), _O_RDONLY | _O_BINARY, _SH_DENYWR);
  ASSERT_GE(holder, 0);
  testing_support::ScriptedConsole& console = FreshConsole();
  EXPECT_EQ(WriteCode("text"), GameFileAccessFailed);
  EXPECT_EQ(console.Text(), L"");
  _close(holder);
#else
  fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Root may write any file: the attempt is made with the rights of an
  // ordinary user, and root's are taken back afterwards.
  ASSERT_EQ(setegid(65534), 0);
  ASSERT_EQ(seteuid(65534), 0);
  int code = 0;
  {
    testing_support::ScriptedConsole& console = FreshConsole();
    code = WriteCode("text");
    EXPECT_EQ(console.Text(), L"");
  }
  const bool restored = seteuid(0) == 0 && setegid(0) == 0;
  ASSERT_TRUE(restored);
  EXPECT_EQ(code, GameFileAccessFailed);
#endif
  EXPECT_EQ(ReadFile(path), file.Bytes());
}

// A data file that is a symbolic link, even one that stays inside the game
// folder, is not written through: link and file stay as they were, and the
// locator has not started.  A Windows program under Wine cannot make a
// link: the end-to-end scenario meets the Windows program with one that
// Linux made.
#ifndef _WIN32
TEST_F(GameTextTest, DataFileThatIsALinkIsCodeTwo) {
  const DataFile file(50);
  fs::create_directories(Root() / "elsewhere");
  const fs::path target = Root() / "elsewhere" / "sharedassets0.assets";
  WriteFile(target, file.Bytes());
  fs::create_directory(Root() / "Velmarra_Data");
  std::error_code error;
  fs::create_symlink(target, Root() / "Velmarra_Data" / "sharedassets0.assets", error);
  ASSERT_FALSE(error) << error.message();
  testing_support::ScriptedConsole& console = FreshConsole();
  EXPECT_EQ(WriteCode("text"), GameFileAccessFailed);
  EXPECT_EQ(CodeOf([&] { RestoreGameText(game_); }), GameFileAccessFailed);
  EXPECT_EQ(console.Text(), L"");
  EXPECT_EQ(ReadFile(target), file.Bytes());
  EXPECT_TRUE(fs::is_symlink(Root() / "Velmarra_Data" / "sharedassets0.assets"));
}
#endif

TEST_F(GameTextTest, InstallWritesTheConvertedChineseTable) {
  std::istringstream chinese(std::string(EmbeddedResource(CHINESE_TABLE_ID).Bytes()));
  std::ostringstream converted;
  ConvertTextTable(chinese, converted);
  // Room for whichever table the pack carries, and zero fill behind it.
  const DataFile file(static_cast<std::int64_t>(converted.str().size()) + 1000);
  const fs::path path = MakeData("Data", file.Bytes());
  InstallGameText(game_);
  EXPECT_EQ(ReadFile(path), file.With(converted.str()));
  EXPECT_NE(converted.str().find("\r\n"), std::string::npos);
}

// Only the restore chooses its line ends, by the folder.
TEST_F(GameTextTest, RestoreWritesTheEnglishTableWithTheFoldersLineEnds) {
  const std::string stored(EmbeddedResource(ENGLISH_TABLE_ID).Bytes());
  // Room for the table with a CR before every LF, and zero fill behind it.
  const DataFile file(static_cast<std::int64_t>(2 * stored.size()) + 1000);
  for (const char* folder : {"Data", "Velmarra_Data"}) {
    SCOPED_TRACE(folder);
    const fs::path path = MakeData(folder, file.Bytes());
    RestoreGameText(game_);
    std::string english = stored;
    if (std::string(folder) == "Velmarra_Data") {
      std::string crlf;
      for (char c : english) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      english = crlf;
    }
    EXPECT_EQ(ReadFile(path), file.With(english));
  }
}

// Any line end, and none on the last row: the table goes in as the
// text-mode reading delivers it, a CR LF as an LF and any other CR as a
// byte of its field.
TEST_F(GameTextTest, TestModeTakesTheTableFromTheTestFolderInTextMode) {
  game_.testMode = true;
  const DataFile file(200);
  fs::create_directory(Root() / "orveltest");
  const std::string converted = kHeader + "\n1,ID_A_1,ab ,ID_CORE_CHAR_A,,\n2,ID_B_2,\"x,y\",,,\n";
  const struct {
    const char* name;
    std::string table;
    std::string written;
  } cases[] = {
      {"CR LF", kHeader + "\r\n1,ID_A_1,ab,ID_CORE_CHAR_A,,\r\n2,ID_B_2,\"x,y\",,,\r\n", converted},
      {"LF, no last line end", kHeader + "\n1,ID_A_1,ab,ID_CORE_CHAR_A,,\n2,ID_B_2,\"x,y\",,,", converted},
      {"mixed, lone CRs, no last line end",
       kHeader + "\n1,ID_A_1,a\rb,ID_CORE_CHAR_A,,\r\n2,ID_B_2,\"x,y\",,,\r",
       kHeader + "\n1,ID_A_1,a\rb  ,ID_CORE_CHAR_A,,\n2,ID_B_2,\"x,y\",,,\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The first two convert alike: each starts from the untouched file.
    const fs::path path = MakeData("Velmarra_Data", file.Bytes());
    WriteFile(TestTable(), c.table);
    InstallGameText(game_);
    EXPECT_EQ(ReadFile(path), file.With(c.written));
  }
}

// A table larger than any read block: every CR LF pair arrives as LF,
// wherever it falls (the first one straddles 64 KiB).
TEST_F(GameTextTest, TestModeTableOfManyBlocksArrivesInTextMode) {
  game_.testMode = true;
  const std::string first = "1,ID_A_1,";
  std::string table =
      kHeader + "\r\n" + first + std::string(65536 - kHeader.size() - 2 - first.size() - 4, 'x') + ",,,\r\n";
  for (int i = 0; i < 20000; ++i) table += "2,ID_A_2," + std::string(i % 13, 'y') + ",ID_CORE_CHAR_A,,\r\n";
  std::string lfTable;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (!(table[i] == '\r' && i + 1 < table.size() && table[i + 1] == '\n')) lfTable += table[i];
  }
  std::istringstream in(lfTable);
  std::ostringstream expected;
  ConvertTextTable(in, expected);
  const DataFile file(static_cast<std::int64_t>(expected.str().size()) + 10);
  const fs::path path = MakeData("Velmarra_Data", file.Bytes());
  fs::create_directory(Root() / "orveltest");
  WriteFile(TestTable(), table);
  InstallGameText(game_);
  EXPECT_TRUE(ReadFile(path) == file.With(expected.str()));
}

TEST_F(GameTextTest, InstallWithoutDataFolderIsCodeTwo) {
  testing_support::ScriptedConsole& console = FreshConsole();
  EXPECT_EQ(CodeOf([&] { InstallGameText(game_); }), GameFileAccessFailed);
  EXPECT_EQ(CodeOf([&] { RestoreGameText(game_); }), GameFileAccessFailed);
  EXPECT_EQ(console.Text(), L"");
}

// The message is the only output; the driver ends the run on RunAborted,
// after it has stopped the music.
TEST_F(GameTextTest, TestModeWithoutTheTableAbortsWithCodeOne) {
  game_.testMode = true;
  const DataFile file(100);
  const fs::path path = MakeData("Data", file.Bytes());
  for (bool folderInPlaceOfTable : {false, true}) {
    SCOPED_TRACE(folderInPlaceOfTable ? "a folder named English.csv" : "no test folder");
    if (folderInPlaceOfTable) fs::create_directories(TestTable());
    testing_support::ScriptedConsole& console = FreshConsole();
    EXPECT_EQ(testing_support::AbortCodeOf([&] { InstallGameText(game_); }), 1);
    EXPECT_EQ(console.Errors(), L"Error on orveltest\\English.csv!\n");
    EXPECT_EQ(console.Text(), L"");
    EXPECT_EQ(ReadFile(path), file.Bytes());
  }
}

// A text holding the name that ends the locator's search would hide the
// text area from every later run: it is refused before the data file is
// opened, and before the data folder is even looked for.  The first name is
// harmless: the search takes the one before the text.
TEST_F(GameTextTest, RefusesATextHoldingAMarkerWord) {
  const DataFile file(100);
  const fs::path path = MakeData("Data", file.Bytes());
  for (const std::string text : {"a (French) line", "French", "English French", "ends in French"}) {
    testing_support::ScriptedConsole& console = FreshConsole();
    EXPECT_EQ(WriteCode(text), TextHoldsMarkerWord) << text;
    EXPECT_EQ(console.Text(), L"") << text;
    EXPECT_EQ(ReadFile(path), file.Bytes()) << text;
  }
  // Names in other letter cases, or cut short, are no names to the locator.
  const std::string harmless = "Frenc, English, xEnglishx, french, FRENCH";
  WriteGameText(game_, harmless);
  EXPECT_EQ(ReadFile(path), file.With(harmless));
  fs::remove_all(Root() / "Data");
  EXPECT_EQ(WriteCode("French"), TextHoldsMarkerWord);
}

// A tester's table is checked before anything is written, whatever its line
// ends: each problem on the screen with its line, the data file as it was.
TEST_F(GameTextTest, TestModeRefusesATableThatWouldInstallWrongly) {
  game_.testMode = true;
  const DataFile file(200);
  const fs::path path = MakeData("Velmarra_Data", file.Bytes());
  fs::create_directory(Root() / "orveltest");
  const std::string record = "1,ID_A_1,ab,ID_CORE_CHAR_A,,";
  const struct {
    std::string table;
    std::wstring shown;
  } cases[] = {
      {"", L"orveltest\\English.csv: the table is empty\n"},
      {"\xEF\xBB\xBF" + kHeader + "\r\n" + record + "\r\n",
       L"orveltest\\English.csv:1: begins with a byte-order mark: save it as UTF-8 without one\n"},
      {kHeader + "\r\n1,ID_A_1,\xD0\xC7\xC3\xC5,,,\r\n",  // GBK
       L"orveltest\\English.csv:2: not UTF-8 at byte 10 of the line: save the table as UTF-8 (without byte-order "
       L"mark)\n"},
      {kHeader + "\r\n1,ID_A_1,Bonjour (French),,,\r\n",
       L"orveltest\\English.csv:2: holds the word \"French\", by which the installer finds the end of the table in "
       L"the game's data file\n"},
      {kHeader + "\n1,ID_A_1,a,b\r\n" + record + "\n2,ID_A_2,a\x1A,,,",
       L"orveltest\\English.csv:2: 4 fields, six expected\norveltest\\English.csv:4: a Ctrl-Z (byte 1A) at byte 11 "
       L"of the line: the Windows installer would take it for the end of the table\n"},
  };
  for (const auto& c : cases) {
    WriteFile(TestTable(), c.table);
    testing_support::ScriptedConsole& console = FreshConsole();
    EXPECT_EQ(CodeOf([&] { InstallGameText(game_); }), TestTableRefused);
    EXPECT_EQ(console.Text(), c.shown);
    EXPECT_EQ(ReadFile(path), file.Bytes());
  }
}

}  // namespace
