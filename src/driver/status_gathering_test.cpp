#include "driver/status_gathering.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>

#include "core/embedded_resource.h"
#include "gametext/game_text.h"
#include "testing/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedTempDir;
using testing_support::WriteFile;

namespace {

// The pack's Chinese table as choice 1 writes it.
std::string ConvertedChinese() {
  std::istringstream in(std::string(EmbeddedResource(CHINESE_TABLE_ID).Bytes()));
  return ConvertedTable(in);
}

// A data file whose text area, between the two names, holds `text` and then
// zeros up to `room` bytes, as the locator finds it (see gametext/locator).
std::string DataFile(const std::string& text, std::size_t room, const std::string& junkBefore = "head") {
  return junkBefore + "English" + std::string(5, '\1') + text + std::string(room - text.size(), '\0') +
         std::string(9, '\1') + "French" + "tail";
}

const StatusClock::time_point kNoHurry = StatusClock::now() + std::chrono::hours(1);

TEST(GatherTextStateTest, ReadsTheAreaAsChoicesOneAndTwoFindIt) {
  const std::string english = WithCrLf(EmbeddedResource(ENGLISH_TABLE_ID).Bytes());
  const std::string chinese = ConvertedChinese();
  const std::size_t room = std::max(english.size(), chinese.size()) + 100;
  struct Case {
    const char* situation;
    const wchar_t* folder;  ///< the data folder, or null for none
    std::string data;
    bool testMode;
    StatusClock::time_point deadline;
    TextState expected;
  };
  const Case cases[] = {
      {"English, as the game ships it", L"Velmarra_Data", DataFile(english, room), false, kNoHurry,
       TextState::ENGLISH},
      {"English with LF, in the older folder", L"Data",
       DataFile(std::string(EmbeddedResource(ENGLISH_TABLE_ID).Bytes()), room), false, kNoHurry,
       TextState::ENGLISH},
      {"Chinese, as choice 1 writes it", L"Velmarra_Data", DataFile(chinese, room), false, kNoHurry,
       TextState::CHINESE},
      {"a table of another pack", L"Velmarra_Data", DataFile("NumberId,Text\r\n1,x\r\n", room), false,
       kNoHurry, TextState::NEITHER},
      {"no names to find", L"Velmarra_Data", std::string(4096, 'x'), false, kNoHurry, TextState::NO_SEGMENT},
      // The search stops at the deadline, however little it would read.
      {"past the deadline", L"Velmarra_Data", DataFile(chinese, room), false, StatusClock::now(),
       TextState::UNKNOWN},
      {"no data folder", nullptr, "", false, kNoHurry, TextState::NO_DATA_FOLDER},
  };
  for (const Case& c : cases) {
    ScopedTempDir game;
    if (c.folder) {
      fs::create_directory(game.Path() / c.folder);
      WriteFile(game.Path() / c.folder / "sharedassets0.assets", c.data);
    }
    EXPECT_EQ(GatherTextState(game.Path(), c.testMode, c.deadline), c.expected) << c.situation;
  }
}

TEST(GatherTextStateTest, InTestModeTheTestersTableIsTheChineseOne) {
  ScopedTempDir game;
  const std::string table =
      "NumberId,StringId,Text,CharacterId,FabricEventString,FabricFilePath\n1,a,tester,,,\n";
  fs::create_directories(game.Path() / "orveltest");
  WriteFile(game.Path() / "orveltest" / "English.csv", table);
  std::istringstream in(table);
  fs::create_directory(game.Path() / "Velmarra_Data");
  WriteFile(game.Path() / "Velmarra_Data" / "sharedassets0.assets", DataFile(ConvertedTable(in), 4096));
  EXPECT_EQ(GatherTextState(game.Path(), true, kNoHurry), TextState::CHINESE);
  EXPECT_EQ(GatherTextState(game.Path(), false, kNoHurry), TextState::NEITHER);
}

TEST(GatherGameStatusTest, AFolderOfNoneOfTheGamesFoldersIsToldAsSuch) {
  ScopedTempDir elsewhere;
  WriteFile(elsewhere.Path() / "notes.txt", "x");
  EXPECT_FALSE(LooksLikeGameFolder(elsewhere.Path()));
  StatusGathering gathering(elsewhere.Path(), kNoHurry);
  EXPECT_FALSE(gathering.Take().gameFolder);
  for (const char* folder : {"Velmarra_Data", "Data", "TechnicalManual"}) {
    ScopedTempDir game;
    fs::create_directory(game.Path() / folder);
    EXPECT_TRUE(LooksLikeGameFolder(game.Path())) << folder;
  }
}

TEST(GatherManualFactsTest, ThePacksOwnBookAgainstAPackageWithoutIt) {
  ScopedTempDir game;
  fs::create_directory(game.Path() / "TechnicalManual");
  EXPECT_EQ(GatherManualFacts(game.Path(), false).manual, ManualState::MISSING);
  WriteFile(game.Path() / "TechnicalManual" / "package.nw", "not a zip");
  WriteFile(game.Path() / "TechnicalManual" / "package.nw.bak", "not a zip either");
  const ManualFacts facts = GatherManualFacts(game.Path(), false);
  EXPECT_EQ(facts.manual, ManualState::UNREADABLE);
  EXPECT_EQ(facts.backup, BackupState::NOT_WHOLE);
}

}  // namespace
