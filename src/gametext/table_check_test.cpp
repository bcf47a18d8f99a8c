/*
 * Builds small tables in memory, passes them to CheckTextTable and compares the reported problems
 * with the expected ones. The first two tests hold the pack's Chinese and English tables to the
 * build's rules; the third runs a tester's table, where line ends and quoting are left free. The
 * last two cover a stream that fails part way and the text of a quoting report. Tables are made
 * from one good header and one good record, so a report points to the one thing a case changes.
 */
#include "gametext/table_check.h"

#include <istream>
#include <streambuf>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/resource_problems.h"

namespace {

using testing_support::ExpectProblems;

const std::string kHeader = kTextTableHeader;

// Ends the last line too, so a case that needs an unfinished last line appends a bare string to
// the result. An empty entry becomes an empty line of its own.
std::string Crlf(const std::vector<std::string>& lines) {
  std::string table;
  for (const std::string& line : lines) table += line + "\r\n";
  return table;
}

// An entry ending in a CR would come out as a CR LF line. The case with a CR at the very end
// therefore adds its record behind the call.
std::string Lf(const std::vector<std::string>& lines) {
  std::string table;
  for (const std::string& line : lines) table += line + "\n";
  return table;
}

// Six fields without quotes or inner commas, so the field writer gives the line back byte for
// byte. It passes for every kind as long as its line end suits. The literal has to reach the
// program as UTF-8, or each table holding it would be reported.
const std::string kSpoken = "2,ID_LINE_2,星门已经开启,ID_CORE_CHAR_A,vo/sp/intel,a/b";

TEST(CheckTextTableTest, AcceptsTablesInTheGamesConvention) {
  const struct {
    const char* name;
    TextTableKind kind;
    // The quoted records must survive parsing and writing unchanged. In record 4 the first quote
    // opens a section and the second seems to close it, but text follows, so one literal quote is
    // kept; the later pair also stands for one. No comma means no enclosing, and the writer
    // doubles both quotes again. Record 5 holds a comma, so it is enclosed as well.
    std::string table;
  } cases[] = {
      {"Chinese, CR LF", TextTableKind::CHINESE,
       Crlf({kHeader, kSpoken, "3,ID_A_3,\"甲,乙\",,,", "4,ID_A_4,\"\"星门\"\"已经开启,,,",
             "5,ID_A_5,\"他说\"\"走,快\"\"\",,,", "6,ID_A_6,,,,"})},
      {"header only", TextTableKind::CHINESE, Crlf({kHeader})},
      {"English, LF", TextTableKind::ENGLISH, Lf({kHeader, "2,ID_A_2,Gate is open,,,"})},
      // Only the first "English" in the data file counts, and it stands
      // before the table.
      {"the word English", TextTableKind::ENGLISH, Lf({kHeader, "2,ID_A_2,English manual,,,"})},
      {"the word English, Chinese", TextTableKind::CHINESE, Crlf({kHeader, "2,ID_A_2,English,,,"})},
      // The game's own table may enclose a field that holds no comma; the
      // installer writes it back as it is, so that is no fault there.
      {"English with a field enclosed without a comma", TextTableKind::ENGLISH,
       Lf({kHeader, "2,ID_A_2,\"Gate\",,,"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectProblems(CheckTextTable(c.table, c.kind), {});
  }
}

// The mistakes a translator makes in an editor, each found at its line.
TEST(CheckTextTableTest, FindsEachMistakeAtItsLine) {
  // "2,ID_A_2," takes 9 bytes, so the text starts at byte 10. D0 opens a two-byte UTF-8 character,
  // but C7 cannot continue one, so the report names byte 10. The comma behind C5 also ends the hex
  // escape; a hex digit there would be read as part of it.
  const std::string gbkText = "2,ID_A_2,\xD0\xC7\xC3\xC5,,,";  // 星门 in GBK
  const struct {
    const char* name;
    TextTableKind kind;
    std::string table;
    std::vector<std::string> problems;
  } cases[] = {
      {"empty", TextTableKind::CHINESE, "", {"0: the table is empty"}},
      {"byte-order mark",
       TextTableKind::CHINESE,
       "\xEF\xBB\xBF" + Crlf({kHeader, kSpoken}),
       {"1: begins with a byte-order mark"}},
      {"GBK", TextTableKind::CHINESE, Crlf({kHeader, kSpoken, gbkText}), {"3: not UTF-8 at byte 10"}},
      {"UTF-8 cut short at the line end",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,,,,\xE6\x98"}),
       {"2: not UTF-8 at byte 13"}},
      {"overlong UTF-8",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,\xC0\xAF,,,"}),
       {"2: not UTF-8 at byte 10"}},
      {"UTF-16 surrogate",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,\xED\xA0\x80,,,"}),
       {"2: not UTF-8 at byte 10"}},
      {"LF line ends in the Chinese table",
       TextTableKind::CHINESE,
       Lf({kHeader, kSpoken}),
       {"1: LF line end, CR LF expected", "2: LF line end, CR LF expected"}},
      {"one LF among CR LF",
       TextTableKind::CHINESE,
       Crlf({kHeader}) + kSpoken + "\n" + Crlf({kSpoken}),
       {"2: LF line end"}},
      {"CR LF in the English table",
       TextTableKind::ENGLISH,
       Lf({kHeader}) + kSpoken + "\r\n",
       {"2: CR LF line end, LF expected"}},
      {"last line without a line end",
       TextTableKind::CHINESE,
       Crlf({kHeader}) + kSpoken,
       {"2: the last line has no line end"}},
      {"a lone CR", TextTableKind::CHINESE, Crlf({kHeader, "2,ID_A_2,a\rb,,,"}), {"2: a CR inside the line"}},
      {"another header", TextTableKind::CHINESE, Crlf({"Id,Text", kSpoken}), {"1: the header must be"}},
      {"a missing field",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,星门,,"}),
       {"2: 5 fields, six expected"}},
      {"a bare comma in the text",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,星门,开启,,,"}),
       {"2: 7 fields, six expected (a field that holds a comma needs quotes"}},
      {"an empty line", TextTableKind::CHINESE, Crlf({kHeader, "", kSpoken}), {"2: an empty line"}},
      {"French in the Chinese table",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,French,,,"}),
       {"2: holds the word \"French\""}},
      {"French in the English table",
       TextTableKind::ENGLISH,
       Lf({kHeader, "2,ID_A_2,in French,,,"}),
       {"2: holds the word \"French\""}},
      {"enclosed without a comma",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,\"星门\",,,"}),
       {"2: field 3 (Text) is not in the quoting convention"}},
      {"a quote not written twice",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,星\"门,,,"}),
       {"2: field 3 (Text) is not in the quoting convention"}},
      {"an empty field enclosed",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,a,\"\",,"}),
       {"2: field 4 (CharacterId) is not in the quoting convention"}},
      {"several lines",
       TextTableKind::CHINESE,
       Crlf({kHeader, "2,ID_A_2,a,,", kSpoken, "4,French,a,,,"}),
       {"2: 5 fields", "4: holds the word \"French\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectProblems(CheckTextTable(c.table, c.kind), c.problems);
  }
}

// A tester's table is judged as the text-mode reading delivers it: any line
// end, and a CR that stands before no LF is a byte of its field, as the
// conversion writes it.
TEST(CheckTextTableTest, TakesATestersTableAsTheReadingTakesIt) {
  const struct {
    const char* name;
    std::string table;
    // An empty entry in the list of lines counts as a line, while the line end that closes a table
    // does not start another one: the last read finds nothing and the loop stops.
    std::vector<std::string> problems;
  } cases[] = {
      {"CR LF", Crlf({kHeader, kSpoken}), {}},
      {"LF", Lf({kHeader, kSpoken}), {}},
      {"the last line without a line end", Lf({kHeader}) + kSpoken, {}},
      {"mixed, the last line without a line end", Crlf({kHeader}) + Lf({kSpoken}) + kSpoken, {}},
      {"header only, without a line end", kHeader, {}},
      // The pack's conventions that the conversion makes good.
      {"enclosed without a comma, a quote not written twice", Lf({kHeader, "2,ID_A_2,\"星门\",a\"b,,"}), {}},
      {"a lone CR in a field", Lf({kHeader, "2,ID_A_2,a\rb,,,"}), {}},
      {"a CR before a CR LF stays in the last field", Crlf({kHeader, "2,ID_A_2,a,,,\r"}), {}},
      {"a CR at the very end stays", Lf({kHeader}) + "2,ID_A_2,a,,,\r", {}},
      // A CR is no line end: the reading sees one line of eleven fields.
      {"a CR between two records",
       Lf({kHeader, "2,ID_A_2,a,,,\r3,ID_A_3,b,,,"}),
       {"2: 11 fields, six expected"}},
      {"empty", "", {"0: the table is empty"}},
      {"byte-order mark", "\xEF\xBB\xBF" + Lf({kHeader, kSpoken}), {"1: begins with a byte-order mark"}},
      {"GBK, no last line end", Lf({kHeader}) + "2,ID_A_2,\xD0\xC7\xC3\xC5,,,", {"2: not UTF-8 at byte 10"}},
      {"another header", Lf({"Id,Text", kSpoken}), {"1: the header must be"}},
      {"a missing field, no last line end", Lf({kHeader}) + "2,ID_A_2,星门,,", {"2: 5 fields, six expected"}},
      {"an empty line", Lf({kHeader, "", kSpoken}), {"2: an empty line"}},
      {"an empty last line", Crlf({kHeader, kSpoken, ""}), {"3: an empty line"}},
      {"French", Lf({kHeader, "2,ID_A_2,French,,,"}), {"2: holds the word \"French\""}},
      {"a Ctrl-Z",
       Lf({kHeader, "2,ID_A_2,a\x1A,,,", kSpoken}),
       {"2: a Ctrl-Z (byte 1A) at byte 11 of the line"}},
      {"a Ctrl-Z first in its line",
       Lf({kHeader, "\x1A,ID_A_2,a,,,"}),
       {"2: a Ctrl-Z (byte 1A) at byte 1 of"}},
      {"French first in its line", Lf({kHeader, "French,ID_A_2,a,,,"}), {"2: holds the word \"French\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes go through a string stream, which translates no line ends. The checker itself
    // takes off the CR of a CR LF, so the results are the same on each platform.
    ExpectProblems(CheckTextTable(c.table, TextTableKind::TEST), c.problems);
  }
}

// A read that fails part way is a problem of the whole table: what was read
// may be fine, and the rest unknown.
TEST(CheckTextTableTest, RefusesATableThatCannotBeReadToItsEnd) {
  struct FailingAfterTheHeader : std::streambuf {
    // Declared as a member so that it is filled before the constructor body hands its bytes to
    // setg. The line end lets the header be read and checked before the failure.
    std::string header = kHeader + "\n";
    FailingAfterTheHeader() { setg(header.data(), header.data(), header.data() + header.size()); }
    // Returning end-of-file here would look like a normal end, and a tester's table of only a
    // header is accepted.
    int_type underflow() override { throw std::ios_base::failure("read"); }
  } buffer;
  // The exception mask stays empty, so getline turns the throw into badbit and the checker can
  // report it. With badbit in the mask the exception would leave CheckTextTable.
  std::istream in(&buffer);
  ExpectProblems(CheckTextTable(in, TextTableKind::TEST), {"0: cannot be read to its end"});
}

// The checker's verdict on the quoting is the installer's: the field it
// names is the one that the conversion writes differently.
TEST(CheckTextTableTest, NamesTheFieldTheInstallerWouldChange) {
  // Fields 3 and 6 are both enclosed without need, yet one report comes back: the comparison stops
  // at the first difference, the quote behind the 9 bytes of "2,ID_A_2,".
  const std::vector<ResourceProblem> problems =
      CheckTextTable(Crlf({kHeader, "2,ID_A_2,\"a\",ID_CORE_CHAR_A,x,\"y\""}), TextTableKind::CHINESE);
  // Stops the test on a wrong count, since the lines below index the first problem.
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].text.find("field 3 (Text)"), std::string::npos);
  EXPECT_NE(problems[0].text.find("would write a"), std::string::npos) << problems[0].text;
}

}  // namespace
