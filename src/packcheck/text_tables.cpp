#include "packcheck/text_tables.h"

#include "gametext/locator.h"
#include "gametext/text_table.h"

const char kTextTableHeader[] = "NumberId,StringId,Text,CharacterId,FabricEventString,FabricFilePath";

namespace {

constexpr std::size_t kFieldCount = 6;
const char* const kColumnNames[kFieldCount] = {"NumberId",    "StringId",          "Text",
                                               "CharacterId", "FabricEventString", "FabricFilePath"};
const std::string kByteOrderMark = "\xEF\xBB\xBF";
// Long enough to recognise a field, short enough for one line of output.
constexpr std::size_t kShownBytes = 60;

/// Length of the UTF-8 sequence at `at`, or 0 when it is not one: a byte
/// that cannot start a sequence, a cut-short sequence, an overlong form, a
/// surrogate or a code point above U+10FFFF.
std::size_t Utf8SequenceAt(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

/// The offset of the first byte that is not valid UTF-8, or npos.
std::size_t FirstNonUtf8(const std::string& text) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = Utf8SequenceAt(text, at);
    if (length == 0) return at;
    at += length;
  }
  return std::string::npos;
}

std::string Shown(const std::string& text) {
  if (text.size() <= kShownBytes) return text;
  std::size_t end = kShownBytes;
  // Cut between characters, not inside one.
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end) + "...";
}

/// The field whose written form first differs from the line as it stands.
std::string QuotingProblem(const std::string& line, const std::vector<std::string>& fields) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string written = FormatCsvLine({fields[i]});
    if (line.compare(at, written.size(), written) != 0 ||
        (at + written.size() < line.size() && line[at + written.size()] != ',')) {
      return "field " + std::to_string(i + 1) + " (" + kColumnNames[i] +
             ") is not in the quoting convention (quotes around a field only when it holds a comma, "
             "a quote inside written twice): the installer would write " +
             (written.empty() ? std::string("it empty") : Shown(written));
    }
    at += written.size() + 1;
  }
  return "the record is not in the quoting convention";
}

class TableChecker {
 public:
  TableChecker(const std::string& bytes, TextTableKind kind) : bytes_(bytes), kind_(kind) {}

  std::vector<ResourceProblem> Run() {
    if (bytes_.empty()) {
      Report(0, "the table is empty");
      return problems_;
    }
    std::size_t from = 0;
    if (bytes_.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
      Report(1, "begins with a byte-order mark: save it as UTF-8 without one");
      from = kByteOrderMark.size();
    }
    for (std::size_t number = 1; from < bytes_.size(); ++number) {
      const std::size_t lf = bytes_.find('\n', from);
      const bool ended = lf != std::string::npos;
      std::string line = bytes_.substr(from, ended ? lf - from : std::string::npos);
      from = ended ? lf + 1 : bytes_.size();
      CheckLineEnd(number, line, ended);
      CheckRecord(number, line);
    }
    return problems_;
  }

 private:
  void Report(std::size_t line, std::string text) { problems_.push_back({line, std::move(text)}); }

  // Takes the CR of a CR LF off `line`.
  void CheckLineEnd(std::size_t number, std::string& line, bool ended) {
    const bool crlf = ended && !line.empty() && line.back() == '\r';
    if (crlf) line.pop_back();
    if (!ended) {
      Report(number, "the last line has no line end");
    } else if (kind_ == TextTableKind::CHINESE && !crlf) {
      Report(number, "LF line end, CR LF expected");
    } else if (kind_ == TextTableKind::ENGLISH && crlf) {
      Report(number, "CR LF line end, LF expected");
    }
    if (line.find('\r') != std::string::npos) Report(number, "a CR inside the line");
  }

  void CheckRecord(std::size_t number, const std::string& line) {
    const std::size_t bad = FirstNonUtf8(line);
    if (bad != std::string::npos) {
      Report(number, "not UTF-8 at byte " + std::to_string(bad + 1) +
                         " of the line: save the table as UTF-8 (without byte-order mark)");
    }
    // The installer finds the end of the table inside the game's data file
    // by this name; a table holding it would be found cut short the next
    // time.  The first name does no harm: the one before the table is found
    // first.
    if (line.find(kSegmentKeys[1]) != std::string::npos) {
      Report(number, std::string("holds the word \"") + kSegmentKeys[1] +
                         "\", by which the installer finds the end of the table in the game's data file");
    }
    if (number == 1) {
      if (line != kTextTableHeader) Report(number, std::string("the header must be ") + kTextTableHeader);
      return;
    }
    const std::vector<std::string> fields = ParseCsvLine(line);
    if (line.empty()) {
      Report(number, "an empty line, a record of six fields expected");
    } else if (fields.size() != kFieldCount) {
      const bool more = fields.size() > kFieldCount;
      Report(number, std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                         ", six expected" +
                         (more ? " (a field that holds a comma needs quotes around it)" : ""));
    } else if (kind_ == TextTableKind::CHINESE && FormatCsvLine(fields) != line) {
      Report(number, QuotingProblem(line, fields));
    }
  }

  const std::string& bytes_;
  const TextTableKind kind_;
  std::vector<ResourceProblem> problems_;
};

}  // namespace

std::vector<ResourceProblem> CheckTextTable(const std::string& bytes, TextTableKind kind) {
  return TableChecker(bytes, kind).Run();
}
