#include "gametext/table_check.h"

#include <istream>
#include <sstream>

#include "gametext/locator.h"
#include "gametext/text_table.h"
#include "platform/utf8.h"

const char kTextTableHeader[] = "NumberId,StringId,Text,CharacterId,FabricEventString,FabricFilePath";

namespace {

constexpr std::size_t kFieldCount = 6;
const char* const kColumnNames[kFieldCount] = {"NumberId",    "StringId",          "Text",
                                               "CharacterId", "FabricEventString", "FabricFilePath"};
const std::string kByteOrderMark = "\xEF\xBB\xBF";
constexpr char kEndOfFileByte = '\x1A';
// Long enough to recognise a field, short enough for one line of output.
constexpr std::size_t kShownBytes = 60;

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
  TableChecker(std::istream& in, TextTableKind kind) : in_(in), kind_(kind) {}

  // Holds one line at a time, so that a tester's table of any size is
  // checked in the memory of its longest line.
  std::vector<ResourceProblem> Run() {
    std::size_t number = 0;
    for (std::string line; std::getline(in_, line);) {
      const bool ended = !in_.eof();
      ++number;
      if (number == 1 && line.compare(0, kByteOrderMark.size(), kByteOrderMark) == 0) {
        Report(1, "begins with a byte-order mark: save it as UTF-8 without one");
        line.erase(0, kByteOrderMark.size());
        if (line.empty() && !ended) break;
      }
      CheckLineEnd(number, line, ended);
      CheckRecord(number, line);
      if (!ended) break;
    }
    if (in_.bad()) {
      Report(0, "cannot be read to its end");
    } else if (number == 0) {
      Report(0, "the table is empty");
    }
    return problems_;
  }

 private:
  void Report(std::size_t line, std::string text) { problems_.push_back({line, std::move(text)}); }

  // Takes the CR of a CR LF off `line`, as the text-mode reading does; a
  // CR anywhere else stays, and the reading keeps it too.
  void CheckLineEnd(std::size_t number, std::string& line, bool ended) {
    const bool crlf = ended && !line.empty() && line.back() == '\r';
    if (crlf) line.pop_back();
    // The conversion writes a tester's table as it reads it, whatever its
    // line ends, and a lone CR as a byte of its field.  The pack's tables
    // are held to one line end because they go into the game unread.
    if (kind_ == TextTableKind::TEST) return;
    if (!ended) {
      Report(number, "the last line has no line end");
    } else if (kind_ == TextTableKind::CHINESE && !crlf) {
      Report(number, "LF line end, CR LF expected");
    } else if (kind_ == TextTableKind::ENGLISH && crlf) {
      Report(number, "CR LF line end, LF expected");
    }
    if (line.find('\r') != std::string::npos) Report(number, "a CR inside the line");
  }

  // The Windows program reads a tester's table in text mode, which takes a
  // Ctrl-Z for the end of the file: everything behind it would be lost
  // there, and only there.
  void CheckEndOfFileByte(std::size_t number, const std::string& line) {
    const std::size_t at = line.find(kEndOfFileByte);
    if (at == std::string::npos) return;
    Report(number, "a Ctrl-Z (byte 1A) at byte " + std::to_string(at + 1) +
                       " of the line: the Windows installer would take it for the end of the table");
  }

  void CheckRecord(std::size_t number, const std::string& line) {
    const std::size_t bad = platform::FirstNonUtf8(line);
    if (bad != std::string::npos) {
      Report(number, "not UTF-8 at byte " + std::to_string(bad + 1) +
                         " of the line: save the table as UTF-8 (without byte-order mark)");
    }
    if (kind_ == TextTableKind::TEST) CheckEndOfFileByte(number, line);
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
    // Counted before the fields are taken apart: a record of a hundred
    // million empty fields would need a string for each.
    const std::size_t count = CountCsvFields(line);
    if (line.empty()) {
      Report(number, "an empty line, a record of six fields expected");
    } else if (count != kFieldCount) {
      const bool more = count > kFieldCount;
      Report(number, std::to_string(count) + (count == 1 ? " field" : " fields") + ", six expected" +
                         (more ? " (a field that holds a comma needs quotes around it)" : ""));
    } else if (kind_ == TextTableKind::CHINESE) {
      const std::vector<std::string> fields = ParseCsvLine(line);
      if (FormatCsvLine(fields) != line) Report(number, QuotingProblem(line, fields));
    }
  }

  std::istream& in_;
  const TextTableKind kind_;
  std::vector<ResourceProblem> problems_;
};

}  // namespace

std::vector<ResourceProblem> CheckTextTable(std::istream& in, TextTableKind kind) {
  return TableChecker(in, kind).Run();
}

std::vector<ResourceProblem> CheckTextTable(const std::string& bytes, TextTableKind kind) {
  std::istringstream in(bytes);
  return CheckTextTable(in, kind);
}
