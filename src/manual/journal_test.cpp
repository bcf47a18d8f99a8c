#include "manual/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "manual/manual_paths.h"
#include "testing/test_support.h"

namespace {

// Only the three texts of ours are a journal; anything else, an earlier
// build's "adding" form among them, is somebody else's and read no further.
TEST(JournalTest, OnlyOurTextsAreAJournal) {
  const struct {
    std::string text;
    JournalStep step;
  } cases[] = {
      {"scratch\n", JournalStep::SCRATCH},
      {"placing\n", JournalStep::PLACING},
      {"placing backup\n", JournalStep::PLACING_WITH_BACKUP},
      {"", JournalStep::NOT_OURS},
      {"scratch", JournalStep::NOT_OURS},
      {"scratch\r\n", JournalStep::NOT_OURS},
      {"scratch\nscratch\n", JournalStep::NOT_OURS},
      {"placing backup\nplacing\n", JournalStep::NOT_OURS},
      {"PLACING\n", JournalStep::NOT_OURS},
      {"adding\n", JournalStep::NOT_OURS},
      {"adding\nbackup 123 5FE3389E9AECFFFFE9063FF37F7C05E0\n", JournalStep::NOT_OURS},
      {std::string("scratch\n\0", 9), JournalStep::NOT_OURS},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ParseJournal(c.text), c.step);
  }
  for (JournalStep step : {JournalStep::SCRATCH, JournalStep::PLACING, JournalStep::PLACING_WITH_BACKUP})
    EXPECT_EQ(ParseJournal(JournalText(step)), step);
}

// Only a file under the journal's name is read, and at most a journal's
// length of it.
TEST(JournalTest, OnlyAFileIsReadAndNeverWhole) {
  namespace fs = std::filesystem;
  testing_support::ScopedTempDir dir;
  const GameFolder game{dir.Path()};
  EXPECT_EQ(ReadJournal(game).step, JournalStep::NONE);
  fs::create_directories(game.At(JournalPath()) / "saves");
  EXPECT_EQ(ReadJournal(game).step, JournalStep::NONE);
  fs::remove_all(game.At(JournalPath()));
  testing_support::WriteFile(game.At(JournalPath()), "placing backup\n");
  EXPECT_EQ(ReadJournal(game).step, JournalStep::PLACING_WITH_BACKUP);
  fs::resize_file(game.At(JournalPath()), std::uintmax_t{1} << 30);  // sparse
  EXPECT_EQ(ReadJournal(game).step, JournalStep::NOT_OURS);
}

}  // namespace
