#include "driver/game_status.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/console_texts.h"
#include "manual/test_directory.h"

namespace {

// --- the text area -----------------------------------------------------------

TEST(TextInAreaTest, JudgesTheAreaByItsStartAndTheZeroBehindTheTable) {
  const std::string chinese = "id,text\r\n1,zh\r\n";
  const std::string english = "id,text\n1,english words\n";
  const std::string zeros(8, '\0');
  struct Case {
    const char* situation;
    std::string area;
    std::int64_t length;
    TextState expected;
  };
  const Case cases[] = {
      {"the Chinese table with the zero fill", chinese + zeros, static_cast<std::int64_t>(chinese.size() + 8),
       TextState::CHINESE},
      {"the Chinese table filling the area", chinese, static_cast<std::int64_t>(chinese.size()),
       TextState::CHINESE},
      {"the English table, read no further than one byte past it", english + '\0', 4096, TextState::ENGLISH},
      // A longer table that begins as ours is another table.
      {"our table followed by more text", chinese + "2,more\r\n", 4096, TextState::NEITHER},
      {"an area too small for the table", chinese.substr(0, 10), 10, TextState::NEITHER},
      {"the area ends before the byte behind the table", chinese, 4096, TextState::NEITHER},
      {"an empty area", "", 0, TextState::NEITHER},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextInArea(c.area, c.length, {chinese}, {english}), c.expected) << c.situation;
}

// --- the manual ----------------------------------------------------------------

using manual_test::File;
using manual_test::Folder;
using manual_test::Zip;

// The English package and the book: two pages that the translation
// changes, one file that it adds.
const ZipDirectory kEnglish =
    Zip({File("package.json", 1), File("book/index.html", 2), File("book/ships.html", 3)});
const ZipDirectory kBook =
    Zip({Folder("book/"), File("book/index.html", 20), File("book/ships.html", 30), File("book/zh.css", 40)});
const ZipDirectory kChinese = Zip({File("package.json", 1), File("book/index.html", 20),
                                   File("book/ships.html", 30), File("book/zh.css", 40)});
const ZipDirectory kPartly =
    Zip({File("package.json", 1), File("book/index.html", 20), File("book/ships.html", 3)});
const ZipDirectory kOtherPack =
    Zip({File("package.json", 1), File("book/index.html", 21), File("book/ships.html", 31)});
// The game's update: a file the book does not hold has changed.
const ZipDirectory kNewEnglish =
    Zip({File("package.json", 9), File("book/index.html", 2), File("book/ships.html", 3)});
const ZipDirectory kChineseOverUpdate = Zip({File("package.json", 9), File("book/index.html", 20),
                                             File("book/ships.html", 30), File("book/zh.css", 40)});
const ZipDirectory kUnreadable{};
const ZipDirectory kNone{};

TEST(ManualFromDirectoriesTest, NamedSituations) {
  struct Case {
    const char* situation;
    bool packagePresent;
    const ZipDirectory& package;
    bool backupPresent;
    const ZipDirectory& backup;
    ManualFacts expected;
  };
  const Case cases[] = {
      {"as the game ships it",
       true,
       kEnglish,
       false,
       kNone,
       {ManualState::ENGLISH, BackupState::NONE, false}},
      {"installed", true, kChinese, true, kEnglish, {ManualState::CHINESE, BackupState::WHOLE, false}},
      {"installed, backup damaged",
       true,
       kChinese,
       true,
       kUnreadable,
       {ManualState::CHINESE, BackupState::NOT_WHOLE, false}},
      {"some of the book's files",
       true,
       kPartly,
       true,
       kEnglish,
       {ManualState::PARTLY, BackupState::WHOLE, false}},
      {"another pack of the same pages",
       true,
       kOtherPack,
       true,
       kEnglish,
       {ManualState::NEITHER, BackupState::WHOLE, false}},
      {"another pack, no backup to tell it by",
       true,
       kOtherPack,
       false,
       kNone,
       {ManualState::ENGLISH, BackupState::NONE, false}},
      {"the game updated the manual after the install",
       true,
       kChineseOverUpdate,
       true,
       kEnglish,
       {ManualState::CHINESE, BackupState::WHOLE, true}},
      {"the game put a new English package over the install",
       true,
       kNewEnglish,
       true,
       kEnglish,
       {ManualState::ENGLISH, BackupState::WHOLE, true}},
      {"English, and the backup the same package",
       true,
       kEnglish,
       true,
       kEnglish,
       {ManualState::ENGLISH, BackupState::WHOLE, false}},
      {"package not a ZIP archive",
       true,
       kUnreadable,
       true,
       kEnglish,
       {ManualState::UNREADABLE, BackupState::WHOLE, false}},
      {"no package, the backup there",
       false,
       kNone,
       true,
       kEnglish,
       {ManualState::MISSING, BackupState::WHOLE, false}},
  };
  for (const Case& c : cases) {
    const ManualFacts got =
        ManualFromDirectories(c.packagePresent, c.package, c.backupPresent, c.backup, kBook);
    EXPECT_EQ(got.manual, c.expected.manual) << c.situation;
    EXPECT_EQ(got.backup, c.expected.backup) << c.situation;
    EXPECT_EQ(got.updatedSinceBackup, c.expected.updatedSinceBackup) << c.situation;
  }
}

// --- the lines -------------------------------------------------------------------

GameStatus State(TextState text, ManualFacts manual, bool musicOff = false) {
  GameStatus status;
  status.text = text;
  status.manual = manual;
  status.musicOff = musicOff;
  return status;
}

// The manual's line with its backup after it.
std::wstring With(const wchar_t* manual, const wchar_t* backup) {
  std::wstring line = manual;
  line.pop_back();
  return line + backup + L"\n";
}

TEST(StatusLinesTest, EachStateItsLines) {
  GameStatus notGame;
  notGame.gameFolder = false;
  GameStatus notGameSilent = notGame;
  notGameSilent.musicOff = true;
  struct Case {
    const char* situation;
    GameStatus status;
    std::vector<std::wstring> lines;
  };
  const Case cases[] = {
      {"all English",
       State(TextState::ENGLISH, {ManualState::ENGLISH, BackupState::NONE, false}),
       {kStatusTextEnglish, With(kStatusManualEnglish, kStatusBackupNone)}},
      {"all Chinese, silent",
       State(TextState::CHINESE, {ManualState::CHINESE, BackupState::WHOLE, false}, true),
       {kStatusTextChinese, With(kStatusManualChinese, kStatusBackupWhole), kStatusMusicOff}},
      {"updated over the install",
       State(TextState::NEITHER, {ManualState::PARTLY, BackupState::WHOLE, true}),
       {kStatusTextNeither, With(kStatusManualPartly, kStatusBackupWhole), kStatusManualUpdatedOverChinese}},
      {"replaced by the game",
       State(TextState::UNKNOWN, {ManualState::ENGLISH, BackupState::NOT_WHOLE, true}),
       {kStatusTextUnknown, With(kStatusManualEnglish, kStatusBackupNotWhole),
        kStatusManualUpdatedToEnglish}},
      // Without a manual or its backup there is no backup to speak of.
      {"no manual",
       State(TextState::NO_SEGMENT, {ManualState::MISSING, BackupState::NONE, false}),
       {kStatusTextNoSegment, kStatusManualMissing}},
      {"no data folder, backup only",
       State(TextState::NO_DATA_FOLDER, {ManualState::MISSING, BackupState::WHOLE, false}),
       {kStatusTextNoDataFolder, With(kStatusManualMissing, kStatusBackupWhole)}},
      {"not the game's folder", notGame, {kStatusNotGameFolder}},
      {"not the game's folder, silent", notGameSilent, {kStatusNotGameFolder, kStatusMusicOff}},
  };
  for (const Case& c : cases) {
    std::wstring expected;
    for (const std::wstring& line : c.lines) expected += line;
    EXPECT_EQ(StatusLines(c.status), expected) << c.situation;
  }
}

// The banner, the credits and the menu leave the status four rows of the
// console's 40, and no line of it may wrap.
TEST(StatusLinesTest, EveryStateFitsFourRowsOfTheConsole) {
  for (TextState text : {TextState::NEITHER, TextState::NO_SEGMENT, TextState::UNKNOWN})
    for (ManualState manual : {ManualState::NEITHER, ManualState::PARTLY, ManualState::UNREADABLE})
      for (BackupState backup : {BackupState::WHOLE, BackupState::NOT_WHOLE, BackupState::NONE}) {
        const std::wstring lines = StatusLines(State(text, {manual, backup, true}, true));
        EXPECT_LE(std::count(lines.begin(), lines.end(), L'\n'), 4) << lines.size();
        std::size_t start = 0;
        for (std::size_t end; (end = lines.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
          std::size_t cells = 0;
          for (std::size_t i = start; i < end; ++i)
            cells = lines[i] == L'\t' ? (cells / 8 + 1) * 8 : cells + (lines[i] < 0x1100 ? 1 : 2);
          EXPECT_LE(cells, 123u) << "a line from " << start;
        }
      }
}

TEST(StatusLinesTest, TheFourStatesOfTextAndManualReadDifferently) {
  std::set<std::wstring> shown;
  for (TextState text : {TextState::ENGLISH, TextState::CHINESE})
    for (ManualFacts manual : {ManualFacts{ManualState::ENGLISH, BackupState::NONE, false},
                               ManualFacts{ManualState::CHINESE, BackupState::WHOLE, false}})
      shown.insert(StatusLines(State(text, manual)));
  EXPECT_EQ(shown.size(), 4u);
}

}  // namespace
