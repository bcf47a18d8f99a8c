#include "gametext/game_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "gametext/locator.h"
#include "gametext/table_check.h"
#include "gametext/text_table.h"
#include "platform/files.h"
#include "platform/utf8.h"

namespace fs = std::filesystem;

namespace {

// The zero fill is written in pieces of this size, so that a wide area
// between the two names costs no more memory than this.
constexpr std::int64_t kZeroChunk = 1 << 20;

/// Reads the bytes of an embedded table where they lie, without a copy.
class ResourceStream : public std::istream {
 public:
  explicit ResourceStream(std::string_view bytes) : std::istream(nullptr), buffer_(bytes) { rdbuf(&buffer_); }

 private:
  struct Buffer : std::streambuf {
    explicit Buffer(std::string_view bytes) {
      // The get area is only read: a stream buffer writes to it only to put
      // back a different character, which this one refuses.
      char* begin = const_cast<char*>(bytes.data());
      setg(begin, begin, begin + bytes.size());
    }
  };
  Buffer buffer_;
};

/// Collects what is written into a string that the caller then takes over,
/// without the copy that std::ostringstream::str() makes.
class StringOutput : public std::streambuf {
 public:
  StringOutput() { setp(block_, block_ + sizeof block_); }
  /// Everything written so far; leaves this buffer empty.
  std::string Take() {
    sync();
    std::string taken;
    taken.swap(text_);
    return taken;
  }

 protected:
  int_type overflow(int_type c) override {
    sync();
    if (!traits_type::eq_int_type(c, traits_type::eof())) sputc(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  int sync() override {
    text_.append(pbase(), static_cast<std::size_t>(pptr() - pbase()));
    setp(block_, block_ + sizeof block_);
    return 0;
  }

 private:
  char block_[1 << 14];
  std::string text_;
};

void WriteZeros(std::ostream& out, std::int64_t count) {
  const std::vector<char> zeros(static_cast<std::size_t>(std::min(count, kZeroChunk)));
  while (count > 0) {
    const std::int64_t piece = std::min(count, kZeroChunk);
    out.write(zeros.data(), static_cast<std::streamsize>(piece));
    count -= piece;
  }
}

// A tester's table is checked before anything is written, for what would
// make it go into the game other than its maker meant.  Read in binary,
// so that the verdict is the same on every platform (a Windows text-mode
// reading would hide a Ctrl-Z and all behind it); the check judges the
// lines as the text-mode reading will deliver them.  Its problems go on the screen
// the way the pack checker prints them, so that a maker finds each line in
// their editor.
void CheckTestTable(const GameFolder& game, const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<ResourceProblem> problems = CheckTextTable(in, TextTableKind::TEST);
  if (problems.empty()) return;
  const std::string file = platform::NarrowUtf8(layout::ShownTestFile(layout::kTestTable));
  game.console->Write(platform::WidenUtf8(FormatProblems(file, problems)));
  throw errortype{TestTableRefused, path, "refused by the table check; each problem is on the screen"};
}

// The data file's table area, as the console shows the search for it: the
// notice on the screen before the search (which may take long), and the
// start before the second search, which may still fail.
struct TextSegment {
  std::int64_t start;
  std::int64_t length;
};

// The locator reads a stream; its failure is named here, by the data file.
TextSegment LocateAndShowSegment(const GameFolder& game, std::istream& stream, const fs::path& file) {
  platform::Console& console = *game.console;
  console.Show(kLocatingSegment);
  TextSegment segment{};
  try {
    segment.start = LocateSegmentStart(stream);
    console.Show(kSegmentStartFound + SegmentNumberText(segment.start) + L"\n");
    segment.length = LocateSegmentLength(stream);
  } catch (const errortype& notFound) {
    throw errortype{notFound.code, file, "the text table's object names were not found in it"};
  }
  console.Show(kSegmentLengthFound + SegmentNumberText(segment.length) + L"\n");
  return segment;
}

}  // namespace

// An existence test that fails for another reason than absence is no
// answer either: the game folder cannot be used.
// Neither folder there names the other game's folder, the one the player
// would look for.
bool HasProductDataFolder(const GameFolder& game) {
  const fs::path product = game.At(layout::kProductDataFolder);
  const fs::path other = game.At(layout::kOtherDataFolder);
  std::error_code error;
  if (fs::exists(product, error)) return true;
  if (error) throw FileError(GameFileAccessFailed, product, error);
  if (fs::exists(other, error)) return false;
  if (error) throw FileError(GameFileAccessFailed, other, error);
  throw FileError(GameFileAccessFailed, product, std::make_error_code(std::errc::no_such_file_or_directory));
}

// The release of the game that keeps its data in "Velmarra_Data" reads its
// table with Windows line ends.
std::string WithCrLf(std::string_view text) {
  std::string result;
  result.reserve(text.size() + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
  for (char c : text) {
    if (c == '\n') result.push_back('\r');
    result.push_back(c);
  }
  return result;
}

fs::path DataFilePath(const GameFolder& game) {
  return game.At(
      fs::path(HasProductDataFolder(game) ? layout::kProductDataFolder : layout::kOtherDataFolder) /
      layout::kDataFile);
}

std::string ConvertedTable(std::istream& in) {
  StringOutput converted;
  std::ostream sink(&converted);
  ConvertTextTable(in, sink);
  return converted.Take();
}

void WriteGameText(const GameFolder& game, const std::string& text) {
  if (HoldsSegmentKey(text)) throw errortype{TextHoldsMarkerWord};
  const fs::path file = DataFilePath(game);
  // A link would be written through to wherever it leads (under Wine a
  // link to a file looks like the file itself): no link is followed out of
  // the game folder, so the data file must be a file of its own.
  if (platform::KindOf(file) == platform::EntryKind::LINK)
    throw errortype{GameFileAccessFailed, file, "a symbolic link; the installer writes through no link"};
  OrRaise(
      GameFileAccessFailed,
      [&] {
        const std::unique_ptr<std::fstream> stream = game.disk->OpenForUpdate(file);
        errno = 0;
        stream->exceptions(std::ios::failbit | std::ios::badbit);
        const TextSegment segment = LocateAndShowSegment(game, *stream, file);
        const std::int64_t size = static_cast<std::int64_t>(text.size());
        if (segment.length < size)
          throw errortype{TextSegmentNotFound, file, "the text table does not fit in the room found for it"};
        stream->seekp(segment.start);
        stream->write(text.data(), static_cast<std::streamsize>(text.size()));
        WriteZeros(*stream, segment.length - size);
        stream->close();
      },
      file);
}

void InstallGameText(const GameFolder& game) {
  std::unique_ptr<std::istream> source;
  if (game.testMode) {
    const fs::path table = game.At(fs::path(layout::kTestFolder) / layout::kTestTable);
    source = platform::OpenTextInput(table);
    if (source->fail()) AbortOnMissingTestFile(*game.console, layout::kTestTable);
    CheckTestTable(game, table);
  } else {
    source = std::make_unique<ResourceStream>(EmbeddedResource(CHINESE_TABLE_ID).Bytes());
  }
  const std::string text = ConvertedTable(*source);
  // The tester's table is the file to mend; the pack's own is checked when
  // the pack is built.
  if (game.testMode && HoldsSegmentKey(text))
    throw errortype{TextHoldsMarkerWord, game.At(fs::path(layout::kTestFolder) / layout::kTestTable),
                    "holds the word that ends the text table in the game's data file"};
  WriteGameText(game, text);
}

void RestoreGameText(const GameFolder& game) {
  const std::string_view table = EmbeddedResource(ENGLISH_TABLE_ID).Bytes();
  WriteGameText(game, HasProductDataFolder(game) ? WithCrLf(table) : std::string(table));
}
