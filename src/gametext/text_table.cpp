#include "gametext/text_table.h"

#include <cstddef>
#include <istream>
#include <ostream>

namespace {

using Row = std::vector<std::string>;

constexpr char kQuote = '"';
constexpr char kComma = ',';
const std::string kVoiceOverPrefix = "ID_CORE_VO_";

constexpr std::size_t kStringIdColumn = 1;
constexpr std::size_t kTextColumn = 2;
constexpr std::size_t kCharacterIdColumn = 3;

// Spoken lines get trailing spaces in proportion to their length, so that
// the game's subtitles stay up long enough for the shorter Chinese text.
// Voice-over entries and rows without a speaker are left alone, and so are
// rows too short to carry a speaker (a blank line, for instance): they are
// written back as they were read.
void PadSpokenText(Row& row) {
  if (row.size() <= kCharacterIdColumn) return;
  const std::string& stringId = row[kStringIdColumn];
  if (stringId.compare(0, kVoiceOverPrefix.size(), kVoiceOverPrefix) == 0) return;
  if (row[kCharacterIdColumn].empty()) return;
  std::string& text = row[kTextColumn];
  text.append(text.size() / 3 + 1, ' ');
}

void WriteField(std::ostream& out, const std::string& field) {
  std::string escaped;
  escaped.reserve(field.size());
  for (char c : field) {
    if (c == kQuote) escaped.push_back(kQuote);
    escaped.push_back(c);
  }
  if (escaped.find(kComma) != std::string::npos) {
    out << kQuote << escaped << kQuote;
  } else {
    out << escaped;
  }
}

void WriteRow(std::ostream& out, const Row& row) {
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (i != 0) out << kComma;
    WriteField(out, row[i]);
  }
  out << '\n';
}

}  // namespace

std::vector<std::string> ParseCsvLine(const std::string& line) {
  enum class State { UNQUOTED, QUOTED, QUOTE_SEEN };
  Row fields(1);
  State state = State::UNQUOTED;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    std::string& field = fields.back();
    switch (state) {
      case State::UNQUOTED:
        if (c == kComma) {
          fields.emplace_back();
        } else if (c == kQuote && field.empty()) {
          state = State::QUOTED;
        } else {
          // The writer doubles a quote also in a field it does not enclose
          // (abc""def): such a pair stands for one quote.  A lone quote is
          // kept as it is.
          field.push_back(c);
          if (c == kQuote && i + 1 < line.size() && line[i + 1] == kQuote) ++i;
        }
        break;
      case State::QUOTED:
        if (c == kQuote) {
          state = State::QUOTE_SEEN;
        } else {
          field.push_back(c);
        }
        break;
      case State::QUOTE_SEEN:
        if (c == kQuote) {
          field.push_back(kQuote);
          state = State::QUOTED;
        } else if (c == kComma) {
          fields.emplace_back();
          state = State::UNQUOTED;
        } else {
          // Text after what looked like a closing quote: the quote was a
          // literal one.  This is how an unenclosed field that begins with
          // a doubled quote reads (""Gate"" is open): the first quote
          // opened a section, the second seemed to close it.
          field.push_back(kQuote);
          field.push_back(c);
          state = State::UNQUOTED;
        }
        break;
    }
  }
  return fields;
}

void ConvertTextTable(std::istream& in, std::ostream& out) {
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) rows.push_back(ParseCsvLine(line));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i != 0) PadSpokenText(rows[i]);  // the header is never padded
    WriteRow(out, rows[i]);
  }
}
