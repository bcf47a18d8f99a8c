#include "gametext/text_table.h"

#include <array>
#include <cstddef>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>

namespace {

constexpr char kQuote = '"';
constexpr char kComma = ',';
constexpr char kLineEnd = '\n';
const std::string kVoiceOverPrefix = "ID_CORE_VO_";

constexpr std::size_t kStringIdColumn = 1;
constexpr std::size_t kTextColumn = 2;
constexpr std::size_t kCharacterIdColumn = 3;
// Only the fields up to the speaker decide the padding; the conversion holds
// no more of a record than these (and the one field it is reading).
constexpr std::size_t kHeldFields = kCharacterIdColumn + 1;

using HeldFields = std::array<std::string, kHeldFields>;

// The line parser's states, taken one byte at a time.  AFTER_LITERAL_QUOTE
// follows a quote kept inside a field that was not enclosed: a quote right
// behind it is its doubling and is dropped.
enum class State { UNQUOTED, QUOTED, QUOTE_SEEN, AFTER_LITERAL_QUOTE };

/// Splits a record into fields byte by byte, so that a record can be split
/// while it is being read.
class FieldSplitter {
 public:
  /// Takes the next byte of the record into `field`, the field being read.
  /// True when the byte ended that field (a comma outside quotes).
  bool Take(char c, std::string& field) {
    switch (state_) {
      case State::AFTER_LITERAL_QUOTE:
        state_ = State::UNQUOTED;
        if (c == kQuote) return false;
        return Take(c, field);
      case State::UNQUOTED:
        if (c == kComma) return true;
        if (c == kQuote && field.empty()) {
          state_ = State::QUOTED;
        } else {
          // The writer doubles a quote also in a field it does not enclose
          // (abc""def): such a pair stands for one quote.  A lone quote is
          // kept as it is.
          field.push_back(c);
          if (c == kQuote) state_ = State::AFTER_LITERAL_QUOTE;
        }
        return false;
      case State::QUOTED:
        if (c == kQuote) {
          state_ = State::QUOTE_SEEN;
        } else {
          field.push_back(c);
        }
        return false;
      case State::QUOTE_SEEN:
        if (c == kQuote) {
          field.push_back(kQuote);
          state_ = State::QUOTED;
          return false;
        }
        state_ = State::UNQUOTED;
        if (c == kComma) return true;
        // Text after what looked like a closing quote: the quote was a
        // literal one.  This is how an unenclosed field that begins with a
        // doubled quote reads (""Gate"" is open): the first quote opened a
        // section, the second seemed to close it.
        field.push_back(kQuote);
        field.push_back(c);
        return false;
    }
    return false;
  }

 private:
  State state_ = State::UNQUOTED;
};

/// Writes a field in the game's convention straight into the output's
/// buffer: quotes doubled, enclosed in quotes when it holds a comma.
void WriteField(std::streambuf& out, const std::string& field) {
  // Doubling quotes adds no comma, so the raw field decides the enclosing.
  const bool enclose = field.find(kComma) != std::string::npos;
  if (enclose) out.sputc(kQuote);
  std::size_t from = 0;
  for (std::size_t at; (at = field.find(kQuote, from)) != std::string::npos; from = at + 1) {
    out.sputn(field.data() + from, static_cast<std::streamsize>(at + 1 - from));
    out.sputc(kQuote);
  }
  out.sputn(field.data() + from, static_cast<std::streamsize>(field.size() - from));
  if (enclose) out.sputc(kQuote);
}

// Spoken lines get trailing spaces in proportion to their length, so that
// the game's subtitles stay up long enough for the shorter Chinese text.
// Voice-over entries and rows without a speaker are left alone, and so are
// rows too short to carry a speaker (a blank line, for instance): they are
// written back as they were read.
void PadSpokenText(HeldFields& fields) {
  const std::string& stringId = fields[kStringIdColumn];
  if (stringId.compare(0, kVoiceOverPrefix.size(), kVoiceOverPrefix) == 0) return;
  if (fields[kCharacterIdColumn].empty()) return;
  std::string& text = fields[kTextColumn];
  text.append(text.size() / 3 + 1, ' ');
}

/// Converts one record after another from `in` to `out`, holding only the
/// fields that decide the padding; every later field is written as soon as
/// it has been read.
class RecordConverter {
 public:
  RecordConverter(std::istream& in, std::ostream& out) : next_(in), out_(*out.rdbuf()) {}

  /// Converts the next record; false when the input has ended before it.
  bool ConvertRecord(bool padded) {
    if (next_ == end_) return false;
    FieldSplitter splitter;
    std::size_t column = 0;
    for (std::string& held : held_) held.clear();
    for (; next_ != end_; ++next_) {
      const char c = *next_;
      if (c == kLineEnd) {
        ++next_;
        break;
      }
      std::string& field = column < kHeldFields ? held_[column] : current_;
      if (!splitter.Take(c, field)) continue;
      // A comma ended field `column`.  Once the held fields are complete
      // they are written; every field after them goes out at its end.
      if (column + 1 == kHeldFields) WriteHeld(kHeldFields, padded);
      if (column + 1 > kHeldFields) WriteCurrent();
      if (column + 1 >= kHeldFields) out_.sputc(kComma);
      ++column;
    }
    if (column < kHeldFields) {
      WriteHeld(column + 1, padded && column + 1 == kHeldFields);
    } else {
      WriteCurrent();
    }
    out_.sputc(kLineEnd);
    return true;
  }

 private:
  // Writes the first `count` held fields, padded first when asked.
  void WriteHeld(std::size_t count, bool padded) {
    if (padded) PadSpokenText(held_);
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out_.sputc(kComma);
      WriteField(out_, held_[i]);
    }
  }

  void WriteCurrent() {
    WriteField(out_, current_);
    current_.clear();
  }

  const std::istreambuf_iterator<char> end_;
  std::istreambuf_iterator<char> next_;
  std::streambuf& out_;
  HeldFields held_;
  std::string current_;
};

}  // namespace

std::vector<std::string> ParseCsvLine(const std::string& line) {
  std::vector<std::string> fields(1);
  FieldSplitter splitter;
  for (char c : line) {
    if (splitter.Take(c, fields.back())) fields.emplace_back();
  }
  return fields;
}

std::size_t CountCsvFields(const std::string& line) {
  std::size_t count = 1;
  FieldSplitter splitter;
  // Only the field being read is held, so that a record of a great many
  // fields is counted without one string for each.
  std::string field;
  for (char c : line) {
    if (splitter.Take(c, field)) {
      ++count;
      field.clear();
    }
  }
  return count;
}

std::string FormatCsvLine(const std::vector<std::string>& fields) {
  std::stringbuf line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i != 0) line.sputc(kComma);
    WriteField(line, fields[i]);
  }
  return line.str();
}

void ConvertTextTable(std::istream& in, std::ostream& out) {
  RecordConverter converter(in, out);
  // The header is never padded.
  for (bool header = true; converter.ConvertRecord(!header); header = false) {
  }
}
