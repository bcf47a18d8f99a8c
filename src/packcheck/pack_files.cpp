#include "packcheck/pack_files.h"

#include <cstdint>
#include <vector>

#include "gametext/table_check.h"
#include "music/midi_file_reader.h"

namespace {

// Counts only the rows that end in CR LF; the last, wider row comes on top, which makes 56 in all.
constexpr std::size_t kBannerRows = 55;
constexpr std::size_t kBannerWidth = 120;
constexpr std::size_t kBannerLastWidth = 151;

// Takes an unsigned char so that bytes from 0x80 up compare as large values and fail, as tabs and
// DEL do.
bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

/// One banner row (1-based `number`): its width and its characters.
void CheckBannerRow(std::size_t number, const std::string& row, std::size_t width,
                    std::vector<ResourceProblem>& problems) {
  if (row.size() != width) {
    problems.push_back(
        {number, std::to_string(row.size()) + " characters, " + std::to_string(width) + " expected"});
  }
  for (std::size_t i = 0; i < row.size(); ++i) {
    if (!Printable(static_cast<unsigned char>(row[i]))) {
      problems.push_back({number, "character " + std::to_string(i + 1) + " is not printable ASCII"});
      // One bad character is enough for a row; its width has been judged already.
      return;
    }
  }
}

// Reads a little-endian number of up to 4 bytes, highest byte first: 0x39 0x30 gives 0x30 << 8 |
// 0x39 = 12345. The caller must make sure that `at + width` stays inside `bytes`.
std::uint32_t Little(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The end-of-central-directory record: 22 bytes and a comment of up to
// 65535 bytes at the end of the archive.
constexpr std::size_t kEndRecordBytes = 22;
// As stored, low byte first, this reads "PK" followed by the bytes 5 and 6.
constexpr std::uint32_t kEndSignature = 0x06054b50;
// The fixed part of a central directory entry; the name, the extra field and the comment follow
// it.
constexpr std::size_t kEntryBytes = 46;
constexpr std::uint32_t kEntrySignature = 0x02014b50;

// Searches backwards from the last place where the record fits. The signature may also turn up
// inside other data, so a match counts only when the record and its comment end exactly at the end
// of the file.
std::size_t FindEndRecord(const std::string& bytes) {
  if (bytes.size() < kEndRecordBytes) return std::string::npos;
  const std::size_t last = bytes.size() - kEndRecordBytes;
  // The longest comment limits how far back to look: with 100000 bytes, `last` is 99978 and
  // `first` 34443. A shorter file is searched from 0.
  const std::size_t first = last > 0xFFFF ? last - 0xFFFF : 0;
  // The decrement inside the condition makes the loop visit `last` down to `first`, both included,
  // without an unsigned index passing below 0 in the body.
  for (std::size_t at = last + 1; at-- > first;) {
    if (Little(bytes, at, 4) == kEndSignature &&
        at + kEndRecordBytes + Little(bytes, at + 20, 2) == bytes.size())
      return at;
  }
  return std::string::npos;
}

/// Why an entry name cannot be added to the package as it is, or empty.
std::string EntryNameProblem(const std::string& name) {
  if (name.compare(0, 5, "book/") != 0) return "is not under book/";
  if (name.find('\\') != std::string::npos) return "has a backslash in its path";
  // The added slashes let one search find ".." as a whole path component, also at the end:
  // "book/.." becomes "/book/../", while "book/a..b" does not match.
  if (("/" + name + "/").find("/../") != std::string::npos) return "climbs out of its folder with ..";
  return "";
}

// Gathers the errors that the reader reports while CheckSong drives it; CheckSong adds its own
// findings to the same list.
class SongProblems : public MidiErrorHooks {
 public:
  void OnTrackError(std::uint32_t track, const char* message) override {
    problems.push_back({0, "track " + std::to_string(track) + ": " + message});
  }
  std::vector<ResourceProblem> problems;
};

}  // namespace

std::vector<ResourceProblem> CheckBanner(const std::string& bytes) {
  std::vector<ResourceProblem> problems;
  std::size_t from = 0;
  std::size_t number = 1;
  // After the loop `number` is one more than the count of LFs, and `from` is where the text after
  // the last LF begins.
  for (std::size_t lf; (lf = bytes.find('\n', from)) != std::string::npos; from = lf + 1, ++number) {
    std::string row = bytes.substr(from, lf - from);
    if (row.empty() || row.back() != '\r') {
      problems.push_back({number, "LF line end, CR LF expected"});
    } else {
      // The CR must go before the row is judged, or it would count towards the width and as an
      // unprintable character.
      row.pop_back();
    }
    CheckBannerRow(number, row, kBannerWidth, problems);
  }
  // The last row is judged only when the count is right; otherwise the text left over need not be
  // the row of 151.
  if (number != kBannerRows + 1) {
    problems.push_back({0, std::to_string(number) + " rows, " + std::to_string(kBannerRows + 1) +
                               " expected (the last without a line end)"});
  } else {
    CheckBannerRow(number, bytes.substr(from), kBannerLastWidth, problems);
  }
  return problems;
}

std::vector<ResourceProblem> CheckBookArchive(const std::string& bytes) {
  const std::size_t end = FindEndRecord(bytes);
  if (end == std::string::npos) return {{0, "not a ZIP archive (no end of central directory)"}};
  const std::uint32_t count = Little(bytes, end + 10, 2);
  std::size_t at = Little(bytes, end + 16, 4);
  if (count == 0) return {{0, "the archive is empty"}};
  std::vector<ResourceProblem> problems;
  std::size_t files = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // The order matters: `end - at` is unsigned and would wrap if `at` lay beyond `end`, and the
    // signature and length fields may be read only once 46 bytes are known to be there.
    if (at > end || end - at < kEntryBytes || Little(bytes, at, 4) != kEntrySignature) {
      return {{0, "the central directory is damaged at entry " + std::to_string(i + 1)}};
    }
    const std::size_t nameLength = Little(bytes, at + 28, 2);
    const std::size_t entryLength =
        kEntryBytes + nameLength + Little(bytes, at + 30, 2) + Little(bytes, at + 32, 2);
    // The variable parts must also end before the end record, so the name below is read in full.
    if (end - at < entryLength) return {{0, "the central directory is cut short"}};
    const std::string name = bytes.substr(at + kEntryBytes, nameLength);
    const std::string problem = EntryNameProblem(name);
    if (!problem.empty()) problems.push_back({0, "entry \"" + name + "\" " + problem});
    // A name ending in a slash is a folder entry and does not count as a file.
    if (!name.empty() && name.back() != '/') ++files;
    at += entryLength;
  }
  if (problems.empty() && files == 0) problems.push_back({0, "the archive holds no files, only folders"});
  return problems;
}

std::vector<ResourceProblem> CheckSong(const std::string& bytes) {
  // An exact copy: the reader keeps pointers into the image.
  const std::vector<std::uint8_t> image(bytes.begin(), bytes.end());
  SongProblems hooks;
  MidiFileReader reader(&hooks);
  if (image.empty() || !reader.Load(image.data(), static_cast<std::uint32_t>(image.size()))) {
    return {{0, "not a Standard MIDI File that the player reads (header or track chunks)"}};
  }
  std::vector<char> block(MidiFileReader::kBufferBytes);
  StreamBuffer buffer{};
  buffer.header.data = block.data();
  std::size_t records = 0;
  // Far more buffers than any song that fits a pack fills: a reader that
  // goes on past this would never reach the end.
  for (std::uint32_t i = 0; i < (1u << 24); ++i) {
    buffer.capacity = MidiFileReader::kBufferBytes;
    const std::int32_t result = reader.FillBuffer(i == 0, buffer);
    records += buffer.used;
    if (result == MidiFileReader::FILL_END_OF_DATA) {
      if (records == 0) hooks.problems.push_back({0, "the song holds nothing to play"});
      return hooks.problems;
    }
    if (result != 0) {
      // A failure that the hooks did not report still needs an entry, since an empty list means
      // the song passed.
      if (hooks.problems.empty()) hooks.problems.push_back({0, "the player cannot read the song to its end"});
      return hooks.problems;
    }
  }
  return {{0, "the song does not come to an end"}};
}

const std::vector<PackFile>& PackFiles() {
  // Built on the first call and kept, so the returned reference stays valid. The lambdas capture
  // nothing, which lets them convert to the plain function pointer in PackFile while fixing the
  // table kind.
  static const std::vector<PackFile> kFiles = {
      {"chinese.csv", [](const std::string& b) { return CheckTextTable(b, TextTableKind::CHINESE); }},
      {"english.csv", [](const std::string& b) { return CheckTextTable(b, TextTableKind::ENGLISH); }},
      {"banner.txt", CheckBanner},
      {"book.zip", CheckBookArchive},
      {"song.mid", CheckSong},
  };
  return kFiles;
}
