#include "manual/journal.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
