#include "gametext/text_table.h"

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "core/embedded_resource.h"
#include "gtest/gtest.h"

namespace {

using Fields = std::vector<std::string>;

const std::string kHeader = "NumberId,StringId,Text,CharacterId,FabricEventString,FabricFilePath";

std::string Convert(const std::string& input) {
  std::istringstream in(input);
  std::ostringstream out;
  ConvertTextTable(in, out);
  return out.str();
}

// The game's convention, written independently of the code under test.
std::string GameForm(const std::string& value) {
  std::string escaped;
  for (char c : value) escaped += c == '"' ? std::string("\"\"") : std::string(1, c);
  return escaped.find(',') == std::string::npos ? escaped : '"' + escaped + '"';
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ParseCsvLineTest, SplitsByTheStateTable) {
  const struct {
    std::string line;
    Fields fields;
  } cases[] = {
      {"", {""}},
      {"a,b,,c", {"a", "b", "", "c"}},
      {",,", {"", "", ""}},
      {"\"a,b\",c", {"a,b", "c"}},
      {"\"abc\"", {"abc"}},
      {"\"a\"\"b,c\",d", {"a\"b,c", "d"}},
      {"\"\",x", {"", "x"}},
      {"\"open,to the end", {"open,to the end"}},
      {"\"open\"\"", {"open\""}},
      {"x,y\r", {"x", "y\r"}},
      // The open transitions.  A doubled quote in a field without enclosing
      // quotes is one quote, also at the start of the field ...
      {"abc\"\"def\"\"", {"abc\"def\""}},
      {"\"\"星门\"\"已经开启,2", {"\"星门\"已经开启", "2"}},
      {"a\"\",b", {"a\"", "b"}},
      {"\"\"\"\"abc", {"\"\"abc"}},
      // ... a lone quote inside a field is kept, and text after a closing
      // quote keeps that quote.
      {"a\"b,c", {"a\"b", "c"}},
      {"\"abc\"def,g", {"abc\"def", "g"}},
      {"\"a,b\"\r", {"a,b\"\r"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCsvLine(c.line), c.fields) << "line: " << c.line;
    EXPECT_EQ(CountCsvFields(c.line), c.fields.size()) << "line: " << c.line;
  }
}

// Any value except one made of quotes alone (whose written form, "" or
// """", reads as an enclosed field) comes back from its written form, and a
// table in the game's form is written back byte for byte.
TEST(ParseCsvLineTest, ReadsBackWhatTheGameWrites) {
  const std::string alphabet[] = {"a", "\"", ",", "星", " ", "\r"};
  std::mt19937 random(7);
  std::string table = kHeader + "\n";
  for (int i = 0; i < 3000; ++i) {
    std::string value;
    for (std::size_t length = random() % 9; length > 0; --length) value += alphabet[random() % 6];
    if (!value.empty() && value.find_first_not_of('"') == std::string::npos) continue;
    if (value.find('\r') != std::string::npos && value.find(',') != std::string::npos) continue;
    const Fields expected = {"7", "ID_LINE_7", value, "", "x"};
    std::string line;
    for (const std::string& field : expected) line += (line.empty() ? "" : ",") + GameForm(field);
    ASSERT_EQ(ParseCsvLine(line), expected) << "line: " << line;
    table += line + "\n";
  }
  EXPECT_EQ(Convert(table), table);
}

std::string Row(const std::string& stringId, const std::string& text, const std::string& speaker) {
  return "1," + stringId + "," + text + "," + speaker + ",vo/sp/intel,a/b.wav\n";
}

TEST(ConvertTextTableTest, PadsTheTextOfSpokenLines) {
  const struct {
    const char* name;
    std::string stringId;
    std::string text;
    std::string speaker;
    std::string written;
  } cases[] = {
      {"three Chinese characters", "ID_LINE_1", "星门开", "ID_CORE_CHAR_A", "星门开    "},
      {"ten bytes", "ID_LINE_1", "0123456789", "ID_CORE_CHAR_A", "0123456789    "},
      {"empty text", "ID_LINE_1", "", "ID_CORE_CHAR_A", " "},
      {"two bytes", "ID_LINE_1", "ab", "ID_CORE_CHAR_A", "ab "},
      {"voice-over id", "ID_CORE_VO_1", "abc", "ID_CORE_CHAR_A", "abc"},
      {"bare voice-over prefix", "ID_CORE_VO_", "abc", "ID_CORE_CHAR_A", "abc"},
      {"prefix without its last underscore", "ID_CORE_VO", "abc", "ID_CORE_CHAR_A", "abc  "},
      {"no speaker", "ID_LINE_1", "abc", "", "abc"},
      {"spaces inside the enclosing quotes", "ID_LINE_1", "\"a,b\"", "ID_CORE_CHAR_A", "\"a,b  \""},
      {"length counted with quotes undone", "ID_LINE_1", "\"\"ab\"\"", "ID_CORE_CHAR_A", "\"\"ab\"\"  "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(kHeader + "\n" + Row(c.stringId, c.text, c.speaker)),
              kHeader + "\n" + Row(c.stringId, c.written, c.speaker));
  }
}

TEST(ConvertTextTableTest, KeepsTheTableOtherwiseAsItWas) {
  const struct {
    const char* name;
    std::string input;
    std::string output;
  } cases[] = {
      {"empty input", "", ""},
      {"header only", kHeader + "\n", kHeader + "\n"},
      {"header without line end", kHeader, kHeader + "\n"},
      {"last line without line end", kHeader + "\n" + "1,ID_A_1,x,,,", kHeader + "\n1,ID_A_1,x,,,\n"},
      {"header is never padded", "a,b,c,d\n", "a,b,c,d\n"},
      {"enclosed field without a comma loses its quotes", "h\n1,\"abc\",\"x\"\"y\",,,\n",
       "h\n1,abc,x\"\"y,,,\n"},
      {"enclosed field with a quote and a comma stays as it was", "h\n1,\"a\"\",b\",,,,\n",
       "h\n1,\"a\"\",b\",,,,\n"},
      {"short rows are written as read", "h\n\nx\n1,ID_A_1,text\n", "h\n\nx\n1,ID_A_1,text\n"},
      {"CR LF stays CR LF", "h\r\n1,ID_A_1,ab,ID_CORE_CHAR_A,,x\r\n\r\n",
       "h\r\n1,ID_A_1,ab ,ID_CORE_CHAR_A,,x\r\n\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Convert(c.input), c.output);
  }
}

// Records of every width, with quotes, commas and CRs anywhere: the
// conversion, which splits a record while reading it and writes each field
// after the fourth as soon as it ends, gives what the line parser, the
// padding rule and the game's form give line by line.
TEST(ConvertTextTableTest, RecordsOfAnyWidthComeOutAsTheirFieldsSay) {
  const std::string pieces[] = {"a", "\"", ",", "星", " ", "\r", "ID_CORE_VO_", "\"\""};
  std::mt19937 random(11);
  for (int table = 0; table < 8; ++table) {
    std::string input;
    std::string expected;
    std::string line;
    for (int record = 0; record < 500; ++record) {
      line.clear();
      for (std::size_t length = random() % 40; length > 0; --length) line += pieces[random() % 8];
      Fields fields = ParseCsvLine(line);
      if (record > 0 && fields.size() >= 4 && fields[1].compare(0, 11, "ID_CORE_VO_") != 0 &&
          !fields[3].empty())
        fields[2] += std::string(fields[2].size() / 3 + 1, ' ');
      for (std::size_t i = 0; i < fields.size(); ++i) expected += (i ? "," : "") + GameForm(fields[i]);
      expected += "\n";
      input += line + "\n";
    }
    if (table % 2 == 1 && !line.empty()) input.pop_back();  // the last line without its LF
    ASSERT_EQ(Convert(input), expected) << "table " << table;
  }
}

// The Chinese table that the installer carries, whichever it is: each
// spoken line gains its spaces, and every other record (the header
// included) comes back byte for byte, line ends and all.
TEST(ConvertTextTableTest, ConvertsTheEmbeddedChineseTable) {
  EmbeddedResource resource(CHINESE_TABLE_ID);
  const std::string input(resource.Bytes());
  const std::string output = Convert(input);
  const std::vector<std::string> before = Lines(input);
  const std::vector<std::string> after = Lines(output);
  ASSERT_EQ(before.size(), static_cast<std::size_t>(std::count(input.begin(), input.end(), '\n')));
  ASSERT_EQ(after.size(), before.size());
  std::size_t padding = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    const Fields original = ParseCsvLine(before[i]);
    const bool spoken = i > 0 && original.size() >= 4 && original[1].compare(0, 11, "ID_CORE_VO_") != 0 &&
                        !original[3].empty();
    if (!spoken) {
      EXPECT_EQ(after[i], before[i]) << "line " << i + 1;
      continue;
    }
    Fields converted = ParseCsvLine(after[i]);
    const std::string& text = original[2];
    const std::size_t spaces = text.size() / 3 + 1;
    ASSERT_EQ(converted[2], text + std::string(spaces, ' ')) << "line " << i + 1;
    converted[2] = text;
    EXPECT_EQ(converted, original) << "line " << i + 1;
    padding += spaces;
  }
  EXPECT_EQ(output.size(), input.size() + padding);
}

}  // namespace
