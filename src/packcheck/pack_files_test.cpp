/*
 * Tests the checks on samples built in memory, on the malformed MIDI corpus and on the resources
 * embedded in the build. Banner and Zip make well-formed input, which the cases then damage in one
 * place or build with unfit names, so that each expected message can be traced to its cause.
 * Several expected texts give only the beginning of the full message.
 */
#include "packcheck/pack_files.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "core/embedded_resource.h"
#include "gtest/gtest.h"
#include "testing/resource_problems.h"

namespace {

using testing_support::ExpectProblems;

// Rows of the banner's shape; `edit` may change the bytes afterwards.
std::string Banner() {
  // 55 rows of 122 bytes, CR LF included, and 151 more make 6861 bytes, the length that the case
  // without line ends uses too.
  std::string art;
  for (int row = 0; row < 55; ++row) art += std::string(120, static_cast<char>('A' + row % 26)) + "\r\n";
  return art + std::string(151, '*');
}

TEST(CheckBannerTest, JudgesTheShapeRowByRow) {
  const std::string good = Banner();
  std::string tab = good;
  // Offset 122 * 3 is the start of row 4, so 5 further on is its character 6.
  tab[122 * 3 + 5] = '\t';
  std::string lf = good;
  lf.erase(122 * 9 + 120, 1);  // row 10 ends in LF alone
  std::string shortRow = good;
  // Takes the first character of row 55, the last row with a line end; its CR LF stays, so only
  // the width is wrong.
  shortRow.erase(122 * 54, 1);
  const struct {
    const char* name;
    std::string art;
    std::vector<std::string> problems;
  } cases[] = {
      {"the shape", good, {}},
      {"a tab", tab, {"4: character 6 is not printable ASCII"}},
      {"a row ending in LF", lf, {"10: LF line end, CR LF expected"}},
      {"a short row", shortRow, {"55: 119 characters, 120 expected"}},
      {"a long last row", good + "*", {"56: 152 characters, 151 expected"}},
      {"a line end after the last row",
       good + "\r\n",
       {"56: 151 characters, 120 expected", "0: 57 rows, 56 expected"}},
      {"a row missing", good.substr(122), {"0: 55 rows, 56 expected"}},
      {"no line ends", std::string(6861, 'x'), {"0: 1 rows, 56 expected"}},
      {"non-ASCII", std::string("\xE6\x98\x9F") + good.substr(3), {"1: character 1 is not printable"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectProblems(CheckBanner(c.art), c.problems);
  }
}

// Writes the low byte first, the order in which the archive check reads its numbers.
void Put(std::string& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>(value >> (8 * i) & 0xFF);
}

// The central directory and its end record of an archive holding `names`:
// all the check reads.
std::string Zip(const std::vector<std::string>& names, const std::string& comment = "") {
  // Puts the directory at offset 15 instead of 0, so the check has to take its start from the end
  // record.
  std::string zip = "local file data";
  const std::uint32_t directory = static_cast<std::uint32_t>(zip.size());
  for (const std::string& name : names) {
    Put(zip, 0x02014b50, 4);
    // 4 bytes of signature and 24 of filler put the name length at offset 28; its 2 bytes and 16
    // more complete the 46 before the name. The zeros also leave the extra field and comment
    // lengths at 0.
    zip += std::string(24, '\0');
    Put(zip, static_cast<std::uint32_t>(name.size()), 2);
    zip += std::string(16, '\0');
    zip += name;
  }
  Put(zip, 0x06054b50, 4);
  Put(zip, 0, 4);
  // The first of the two counts lands at offset 8, the second at offset 10, where the check reads
  // it.
  Put(zip, static_cast<std::uint32_t>(names.size()), 2);
  Put(zip, static_cast<std::uint32_t>(names.size()), 2);
  // The directory's size: the 12 bytes of the end record written so far do not belong to it.
  Put(zip, static_cast<std::uint32_t>(zip.size() - 12 - directory), 4);
  Put(zip, directory, 4);
  Put(zip, static_cast<std::uint32_t>(comment.size()), 2);
  return zip + comment;
}

TEST(CheckBookArchiveTest, EveryEntryLiesUnderBook) {
  const std::string good = Zip({"book/", "book/index.html", "book/css/a.css"});
  const struct {
    const char* name;
    std::string zip;
    std::vector<std::string> problems;
  } cases[] = {
      {"entries under book/", good, {}},
      {"with a comment", Zip({"book/a.html"}, "made by hand"), {}},
      {"a file beside book/",
       Zip({"book/a.html", "index.html"}),
       {"0: entry \"index.html\" is not under book/"}},
      {"another top folder", Zip({"Book/a.html"}), {"0: entry \"Book/a.html\" is not under book/"}},
      {"a backslash",
       Zip({"book\\a.html", "book/b\\c.html"}),
       {"0: entry \"book\\a.html\" is not under book/", "0: entry \"book/b\\c.html\" has a backslash"}},
      {"climbing out", Zip({"book/../a.html"}), {"0: entry \"book/../a.html\" climbs out"}},
      {"folders only", Zip({"book/", "book/css/"}), {"0: the archive holds no files"}},
      {"empty", Zip({}), {"0: the archive is empty"}},
      {"not a ZIP archive", std::string(100, 'x'), {"0: not a ZIP archive"}},
      {"cut short", good.substr(0, good.size() - 30), {"0: not a ZIP archive"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectProblems(CheckBookArchive(c.zip), c.problems);
  }
  std::string damaged = good;
  // The name follows the 46 fixed bytes, so this hits the first signature byte of the second
  // entry. Entry 1 stays whole, which is why the message names entry 2.
  damaged[damaged.find("book/index.html") - 46] = 'X';
  ExpectProblems(CheckBookArchive(damaged), {"0: the central directory is damaged at entry 2"});
}

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The check agrees with the player about the malformed corpus: a file the
// player turns away, or fails to read through, is condemned.
TEST(CheckSongTest, CondemnsWhatThePlayerCannotRead) {
  std::ifstream list(std::string(ORVEL_SOURCE_DIR) + "/fuzz/corpus/midi/expected.txt");
  int condemned = 0;
  for (std::string line; std::getline(list, line);) {
    std::istringstream fields(line);
    std::string file, stage, outcome;
    fields >> file >> stage >> outcome;
    if (outcome == "ok") continue;
    SCOPED_TRACE(file);
    const std::string bytes = ReadWhole(std::string(ORVEL_SOURCE_DIR) + "/fuzz/corpus/midi/" + file);
    EXPECT_FALSE(CheckSong(bytes).empty());
    ++condemned;
  }
  // Without a lower bound the test would pass with nothing checked if the list could not be
  // opened.
  EXPECT_GE(condemned, 20);
  ExpectProblems(CheckSong(""), {"0: not a Standard MIDI File"});
}

TEST(CheckSongTest, AcceptsASmallSong) {
  // A note on at once, its note off 0x60 = 96 ticks later, then the end of the track. The explicit
  // length of 12 is needed because the bytes begin with a zero, which would end a C string.
  const std::string track = std::string("\x00\x90\x3C\x40\x60\x80\x3C\x40\x00\xFF\x2F\x00", 12);
  // Stops after three bytes of the track's big-endian length; the caller adds the fourth, so a
  // track here must stay below 256 bytes.
  std::string song = std::string("MThd\0\0\0\x06\0\x01\0\x01\0\x60MTrk\0\0\0", 21);
  song += static_cast<char>(track.size());
  ExpectProblems(CheckSong(song + track), {});
  // A track that only ends plays nothing.
  ExpectProblems(CheckSong(song.substr(0, 21) + '\x04' + std::string("\x00\xFF\x2F\x00", 4)),
                 {"0: the song holds nothing to play"});
}

// The pack this build carries passes its own check.
TEST(PackFilesTest, TheEmbeddedResourcesPass) {
  const struct {
    const char* name;
    std::uint16_t id;
  } resources[] = {{"chinese.csv", CHINESE_TABLE_ID},
                   {"english.csv", ENGLISH_TABLE_ID},
                   {"banner.txt", BANNER_ID},
                   {"book.zip", MANUAL_ARCHIVE_ID},
                   {"song.mid", MUSIC_ID}};
  // Must stop the test on a mismatch, because the loop indexes both lists with the same `i`.
  ASSERT_EQ(PackFiles().size(), std::size(resources));
  for (std::size_t i = 0; i < PackFiles().size(); ++i) {
    SCOPED_TRACE(resources[i].name);
    // Ties the two lists together by position: a changed order in PackFiles fails here, not only
    // as puzzling problems from the wrong check.
    EXPECT_STREQ(PackFiles()[i].name, resources[i].name);
    EmbeddedResource resource(resources[i].id);
    ExpectProblems(PackFiles()[i].check(std::string(resource.Bytes())), {});
  }
}

}  // namespace
