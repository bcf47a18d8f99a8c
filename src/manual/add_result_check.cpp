#include "manual/add_result_check.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "manual/zip_directory.h"

namespace fs = std::filesystem;

namespace {

// Data is read, compared and inflated in blocks of this size: large enough
// that a big package costs about one pass over the disk, small enough to
// keep memory flat.
constexpr std::size_t kBlockLength = std::size_t{1} << 20;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;

// An archive as the log names it: the installer's files are told apart by
// their names alone (package.nw, package.nw.bak, book.zip).
std::string Shown(const fs::path& archive) { return archive.filename().u8string(); }

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string AsciiLower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Reads byte ranges of one archive in blocks.
class BlockReader {
 public:
  explicit BlockReader(const fs::path& path) : in_(path, std::ios::binary), block_(kBlockLength) {}

  // Hands `length` bytes from `offset` to `take(data, size)` block by
  // block, until it returns false.  False when the bytes cannot be read.
  template <typename Take>
  bool ForEachBlock(std::uint64_t offset, std::uint64_t length, Take take) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    while (length > 0) {
      const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(length, kBlockLength));
      if (!in_.read(block_.data(), static_cast<std::streamsize>(part))) return false;
      length -= part;
      if (!take(block_.data(), part)) return true;
    }
    return true;
  }

  // One block at `offset`, for a comparison of two files' ranges in step.
  const char* ReadBlock(std::uint64_t offset, std::size_t length) {
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    return in_.read(block_.data(), static_cast<std::streamsize>(length)) ? block_.data() : nullptr;
  }

  // The inflater's output window for every entry of this file: made once,
  // since a fresh megabyte for each small page costs more than the page.
  std::vector<unsigned char>& Window() {
    if (window_.empty()) window_.resize(kBlockLength);
    return window_;
  }

 private:
  std::ifstream in_;
  std::vector<char> block_;
  std::vector<unsigned char> window_;
};

// True when the two ranges hold the same bytes; nothing when either cannot
// be read.
std::optional<bool> SameBytes(BlockReader& one, std::uint64_t oneOffset, BlockReader& other,
                              std::uint64_t otherOffset, std::uint64_t length) {
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t part = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBlockLength));
    const char* a = one.ReadBlock(oneOffset + done, part);
    const char* b = other.ReadBlock(otherOffset + done, part);
    if (!a || !b) return std::nullopt;
    if (std::memcmp(a, b, part) != 0) return false;
    done += part;
  }
  return true;
}

// What the entry's data yields when unpacked: its length and CRC-32, or
// why it could not be unpacked.
struct Unpacked {
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::string failure;
};

Unpacked CopyStored(BlockReader& file, const ZipDirectoryEntry& entry) {
  Unpacked out;
  out.crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  const bool read =
      file.ForEachBlock(entry.dataOffset, entry.compressedSize, [&](const char* data, std::size_t n) {
        out.crc = static_cast<std::uint32_t>(
            crc32(out.crc, reinterpret_cast<const Bytef*>(data), static_cast<uInt>(n)));
        out.size += n;
        return true;
      });
  if (!read) out.failure = "its data cannot be read";
  return out;
}

// Runs the inflater over the input at hand until it needs more, ends or
// fails, adding what comes out to `out`.  A full window may hide more
// output that needs no further input, hence the loop.
int InflateAvailable(z_stream& stream, std::vector<unsigned char>& window, Unpacked& out) {
  int status = Z_OK;
  do {
    stream.next_out = window.data();
    stream.avail_out = static_cast<uInt>(window.size());
    status = inflate(&stream, Z_NO_FLUSH);
    const std::size_t produced = window.size() - stream.avail_out;
    out.crc = static_cast<std::uint32_t>(crc32(out.crc, window.data(), static_cast<uInt>(produced)));
    out.size += produced;
  } while (status == Z_OK && (stream.avail_in > 0 || stream.avail_out == 0));
  // No progress without more input is no fault yet.
  if (status == Z_BUF_ERROR && stream.avail_in == 0) status = Z_OK;
  return status;
}

// Raw deflate (no zlib header), as ZIP stores it.  The stream must end
// exactly where the entry's compressed data does.
Unpacked Inflate(BlockReader& file, const ZipDirectoryEntry& entry) {
  Unpacked out;
  out.crc = static_cast<std::uint32_t>(crc32(0, Z_NULL, 0));
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    out.failure = "the inflater cannot be started";
    return out;
  }
  std::vector<unsigned char>& window = file.Window();
  int status = Z_OK;
  std::uint64_t consumed = 0;
  const bool read =
      file.ForEachBlock(entry.dataOffset, entry.compressedSize, [&](const char* data, std::size_t n) {
        stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
        stream.avail_in = static_cast<uInt>(n);
        status = InflateAvailable(stream, window, out);
        consumed += n - stream.avail_in;
        return status == Z_OK;
      });
  inflateEnd(&stream);
  if (!read) {
    out.failure = "its data cannot be read";
  } else if (status != Z_STREAM_END || consumed != entry.compressedSize) {
    out.failure = "its data is not one whole deflate stream";
  }
  return out;
}

// Why the entry's data does not unpack to its size and CRC; empty when it
// does.
std::string DataFault(BlockReader& file, const ZipDirectoryEntry& entry) {
  if (entry.method != kStored && entry.method != kDeflated)
    return fmt::format("it is compressed by method {}, which the installer does not read", entry.method);
  const Unpacked unpacked = entry.method == kStored ? CopyStored(file, entry) : Inflate(file, entry);
  if (!unpacked.failure.empty()) return unpacked.failure;
  if (unpacked.size != entry.size)
    return fmt::format("its data unpacks to {} bytes, not {}", unpacked.size, entry.size);
  if (unpacked.crc != entry.crc)
    return fmt::format("its data has the CRC {:08X}, not {:08X}", unpacked.crc, entry.crc);
  return {};
}

// What a file entry is found by when its name cannot be trusted.
struct ContentKey {
  std::uint64_t size;
  std::uint32_t crc;
  bool operator==(const ContentKey& other) const { return size == other.size && crc == other.crc; }
};

struct ContentKeyHash {
  std::size_t operator()(const ContentKey& key) const {
    return std::hash<std::uint64_t>()(key.size * 0x9E3779B97F4A7C15ull ^ key.crc);
  }
};

// The result's entries of one content, and how many of them from the start
// are known to be taken: an entry once kept or taken stays so, so that the
// search never walks past it again.
struct ContentHolders {
  std::vector<std::size_t> entries;
  std::size_t passed = 0;
};

// The three archives and what is known of each while the check runs.
struct AddCheck {
  fs::path originalPath;
  fs::path resultPath;
  fs::path bookPath;
  ZipDirectory original;
  ZipDirectory result;
  ZipDirectory book;
  // The result's entries by name, and by content (size and CRC), each list
  // in the directory's order: one lookup per entry checked, however large
  // the package.
  std::unordered_map<std::string, std::vector<std::size_t>> resultByName;
  std::unordered_map<ContentKey, ContentHolders, ContentKeyHash> resultByContent;
  // The result's entries that stand for an original entry kept unchanged.
  std::vector<bool> kept;
  std::vector<std::string> problems;
};

// Every original entry that the book does not replace must be in the result
// as it was, compressed bytes included.
void CheckKeptEntries(AddCheck& check, BlockReader& originalData, BlockReader& resultData) {
  std::unordered_set<std::string> replaced;
  for (const ZipDirectoryEntry& entry : check.book.entries) replaced.insert(AsciiLower(entry.name));
  static const std::vector<std::size_t> kNone;
  for (const ZipDirectoryEntry& was : check.original.entries) {
    if (replaced.count(AsciiLower(was.name))) continue;
    const auto named = check.resultByName.find(was.name);
    const std::vector<std::size_t>& candidates = named == check.resultByName.end() ? kNone : named->second;
    const auto same = std::find_if(candidates.begin(), candidates.end(), [&](std::size_t i) {
      const ZipDirectoryEntry& is = check.result.entries[i];
      return !check.kept[i] && is.crc == was.crc && is.size == was.size &&
             is.compressedSize == was.compressedSize && is.method == was.method;
    });
    if (same == candidates.end()) {
      check.problems.push_back(fmt::format("{} lacks {} as {} holds it", Shown(check.resultPath), was.name,
                                           Shown(check.originalPath)));
      continue;
    }
    check.kept[*same] = true;
    const ZipDirectoryEntry& is = check.result.entries[*same];
    const std::optional<bool> equal =
        SameBytes(originalData, was.dataOffset, resultData, is.dataOffset, was.compressedSize);
    if (!equal) {
      check.problems.push_back(fmt::format("{} or {} cannot be read where the data of {} lies",
                                           Shown(check.originalPath), Shown(check.resultPath), was.name));
    } else if (!*equal) {
      check.problems.push_back(fmt::format("{} holds {} with other bytes than {} does",
                                           Shown(check.resultPath), was.name, Shown(check.originalPath)));
    }
  }
}

// The result's entries that hold `wanted`, by name as the book's listing
// gives it: every entry of that name must match, since a reader may take
// any of them.  Empty when one does not.
std::vector<std::size_t> HoldersByName(const AddCheck& check, const ZipDirectoryEntry& wanted) {
  const auto named = check.resultByName.find(wanted.name);
  if (named == check.resultByName.end()) return {};
  for (const std::size_t i : named->second) {
    const ZipDirectoryEntry& have = check.result.entries[i];
    if (have.folder != wanted.folder ||
        (!wanted.folder && (have.size != wanted.size || have.crc != wanted.crc)))
      return {};
  }
  return named->second;
}

// A book entry named in a code page: the archiver re-encodes the name in
// the add, so the entry is found by content among the result's entries
// that the original does not account for, each taken once.
std::vector<std::size_t> HolderByContent(AddCheck& check, const ZipDirectoryEntry& wanted,
                                         const std::vector<bool>& taken) {
  const auto found = check.resultByContent.find(ContentKey{wanted.size, wanted.crc});
  if (found == check.resultByContent.end()) return {};
  ContentHolders& holders = found->second;
  while (holders.passed < holders.entries.size()) {
    const std::size_t i = holders.entries[holders.passed];
    if (!check.kept[i] && !taken[i]) return {i};
    ++holders.passed;
  }
  return {};
}

bool HasCodePageName(const ZipDirectoryEntry& entry) { return !entry.utf8 && !IsAscii(entry.name); }

// The book entry `wanted` must be in the result: a file with its size and
// CRC, its data there unpacking to them; a folder as a folder.  The
// result's entries it is found in are marked `taken`.
void CheckBookEntry(AddCheck& check, const ZipDirectoryEntry& wanted, BlockReader& resultData,
                    std::vector<bool>& taken) {
  if (wanted.link) {
    check.problems.push_back(fmt::format("{} holds {} as a link", Shown(check.bookPath), wanted.name));
    return;
  }
  const bool byContent = HasCodePageName(wanted);
  // A folder's re-encoded name cannot be told: the files inside are
  // checked by content all the same.
  if (byContent && wanted.folder) return;
  const std::vector<std::size_t> holders =
      byContent ? HolderByContent(check, wanted, taken) : HoldersByName(check, wanted);
  if (holders.empty()) {
    check.problems.push_back(fmt::format("{} lacks {} as {} holds it", Shown(check.resultPath), wanted.name,
                                         Shown(check.bookPath)));
    return;
  }
  for (const std::size_t i : holders) {
    taken[i] = true;
    const std::string fault = wanted.folder ? "" : DataFault(resultData, check.result.entries[i]);
    if (!fault.empty())
      check.problems.push_back(
          fmt::format("{} holds {}, but {}", Shown(check.resultPath), wanted.name, fault));
  }
}

// Every entry of the book, those found by name first, so that one looked
// for by content cannot take the place of another book file.
void CheckBookEntries(AddCheck& check, BlockReader& resultData) {
  std::vector<bool> taken(check.result.entries.size());
  for (const bool byContent : {false, true}) {
    for (const ZipDirectoryEntry& wanted : check.book.entries)
      if (HasCodePageName(wanted) == byContent) CheckBookEntry(check, wanted, resultData, taken);
  }
}

// At most kAddProblemsNamed lines, then one that counts the rest.
std::vector<std::string> Capped(std::vector<std::string> problems) {
  if (problems.size() <= kAddProblemsNamed) return problems;
  const std::size_t more = problems.size() - kAddProblemsNamed;
  problems.resize(kAddProblemsNamed);
  problems.push_back(fmt::format("... and {} more", more));
  return problems;
}

}  // namespace

std::vector<std::string> CheckAddResult(const fs::path& original, const fs::path& result,
                                        const fs::path& book) {
  AddCheck check;
  check.originalPath = original;
  check.resultPath = result;
  check.bookPath = book;
  const bool withOriginal = !original.empty();
  if (withOriginal) check.original = ReadZipDirectory(original);
  check.result = ReadZipDirectory(result);
  check.book = ReadZipDirectory(book);
  for (const auto& [path, directory] :
       {std::pair<const fs::path&, const ZipDirectory&>{original, check.original},
        {result, check.result},
        {book, check.book}}) {
    if (!directory.read && !path.empty())
      check.problems.push_back(
          fmt::format("{} cannot be read as a ZIP archive: {}", Shown(path), directory.failure));
  }
  if (!check.problems.empty()) return check.problems;
  for (std::size_t i = 0; i < check.result.entries.size(); ++i) {
    const ZipDirectoryEntry& entry = check.result.entries[i];
    check.resultByName[entry.name].push_back(i);
    if (!entry.folder) check.resultByContent[ContentKey{entry.size, entry.crc}].entries.push_back(i);
  }
  check.kept.assign(check.result.entries.size(), false);
  BlockReader resultData(result);
  if (withOriginal) {
    BlockReader originalData(original);
    CheckKeptEntries(check, originalData, resultData);
  }
  CheckBookEntries(check, resultData);
  return Capped(std::move(check.problems));
}
