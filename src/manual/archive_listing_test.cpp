/*
 * Checks the listing parser and the comparison of entry lists on data held in memory, so no
 * archiver runs. The parser's tests pass a string stream to ParseArchiveListing and look at the
 * entries it returns. The comparison's test builds its entries directly, so a parser error cannot
 * show up there.
 */
#include "manual/archive_listing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// As the Windows build of the archiver writes it: CR LF, backslashes, and
// the archive's own properties (with a Path of their own) before the
// entries.
const char kWindowsListing[] =
    "\r\n7-Zip (a) 21.07 (x64)\r\n\r\nListing archive: .\\book.zip\r\n\r\n--\r\n"
    "Path = .\\book.zip\r\nType = zip\r\nPhysical Size = 1857152\r\n\r\n----------\r\n"
    "Path = book\r\nFolder = +\r\nSize = 0\r\nCRC = \r\n\r\n"
    "Path = book\\css\\book.css\r\nFolder = -\r\nSize = 3005\r\nCRC = 87D4807F\r\nMethod = Deflate\r\n\r\n"
    "Path = book\\a = b.html\r\nFolder = -\r\nSize = 0\r\nCRC = 00000000\r\n";

// The text has four Path lines but gives three entries: the one above the row of dashes is the
// archive's own.
TEST(ArchiveListingTest, ReadsEntriesAfterTheArchiveProperties) {
  std::istringstream text(kWindowsListing);
  const std::vector<ArchiveEntry> entries = ParseArchiveListing(text);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].path, "book");
  EXPECT_TRUE(entries[0].folder);
  EXPECT_EQ(entries[1].path, "book/css/book.css");
  EXPECT_FALSE(entries[1].folder);
  EXPECT_EQ(entries[1].size, "3005");
  EXPECT_EQ(entries[1].crc, "87D4807F");
  // The key ends at the first " = " and a later one stays in the value: "Path = book\a = b.html"
  // gives the key Path and the name book/a = b.html.
  EXPECT_EQ(entries[2].path, "book/a = b.html");

  // Without the line of dashes the parser never starts taking entries, so an error text gives an
  // empty list.
  std::istringstream noEntries("ERROR: book.zip\nCan not open the file as archive\n");
  EXPECT_TRUE(ParseArchiveListing(noEntries).empty());
}

// Links by the Attributes field, as both builds of the archiver print it:
// the Windows letters, then a blank and the POSIX mode for an entry made
// there.
TEST(ArchiveListingTest, LinksByTheirAttributes) {
  // A blank at the start means no Windows letters: in " lrwxrwxrwx" the mode begins at index 1 and
  // its l decides. "AL" has no blank, so the capital L among the letters decides.
  const struct {
    const char* attributes;
    bool link;
  } cases[] = {
      {" lrwxrwxrwx", true}, {"A_ lrwxr-xr-x", true}, {"AL", true},
      {"L", true},           {" -rw-r--r--", false},  {" drwxr-xr-x", false},
      {"A", false},          {"DA", false},           {"", false},
  };
  for (const auto& c : cases) {
    std::istringstream text(std::string("----------\r\nPath = book\\a.html\r\nAttributes = ") + c.attributes +
                            "\r\nCRC = 00000000\r\n");
    const std::vector<ArchiveEntry> entries = ParseArchiveListing(text);
    ASSERT_EQ(entries.size(), 1u) << c.attributes;
    EXPECT_EQ(entries[0].link, c.link) << c.attributes;
  }
}

TEST(ArchiveListingTest, EntriesMissingFrom) {
  const std::vector<ArchiveEntry> wanted = {{"book", true, "0", ""},
                                            {"book/a.html", false, "10", "AAAAAAAA"}};
  struct Case {
    const char* what;
    std::vector<ArchiveEntry> archive;
    std::vector<std::string> missing;
  } cases[] = {
      {"all there, among others",
       {{"index.html", false, "5", "11111111"},
        {"book", true, "0", ""},
        {"book/a.html", false, "10", "AAAAAAAA"}},
       {}},
      {"nothing there", {}, {"book", "book/a.html"}},
      {"other CRC", {{"book", true, "0", ""}, {"book/a.html", false, "10", "BBBBBBBB"}}, {"book/a.html"}},
      {"other size", {{"book", true, "0", ""}, {"book/a.html", false, "0", "AAAAAAAA"}}, {"book/a.html"}},
      {"a file where a folder belongs",
       {{"book", false, "0", "00000000"}, {"book/a.html", false, "10", "AAAAAAAA"}},
       {"book"}},
      {"a second, older entry of the name",
       {{"book", true, "0", ""},
        {"book/a.html", false, "10", "AAAAAAAA"},
        {"book/a.html", false, "9", "CCCCCCCC"}},
       {"book/a.html"}},
  };
  // The names come back in the order of `wanted`. In the last case the entry of size 10 matches,
  // but the one of size 9 does not, and one mismatch under a name is enough.
  for (const Case& c : cases) {
    std::vector<std::string> missing;
    for (const ArchiveEntry& entry : EntriesMissingFrom(c.archive, wanted)) missing.push_back(entry.path);
    EXPECT_EQ(missing, c.missing) << c.what;
  }
}

}  // namespace
