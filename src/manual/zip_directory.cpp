#include "manual/zip_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <limits>
#include <optional>
#include <system_error>

#include "manual/byte_cursor.h"

namespace fs = std::filesystem;

namespace {

// The records' signatures and fixed lengths, as the ZIP format lays them out.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kZip64EndSignature = 0x06064B50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kCentralLength = 46;
constexpr std::size_t kLocalLength = 30;
constexpr std::size_t kLongestComment = 0xFFFF;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
// A 32-bit (16-bit) field holding this says that its value is in the ZIP64
// records instead.
constexpr std::uint32_t kZip64Marker32 = 0xFFFFFFFF;
constexpr std::uint16_t kZip64Marker16 = 0xFFFF;

constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint32_t kDosFolderAttribute = 0x10;
constexpr std::uint32_t kReparsePointAttribute = 0x400;
constexpr unsigned kMadeOnUnix = 3;
constexpr std::uint32_t kPosixTypeMask = 0170000;
constexpr std::uint32_t kPosixLink = 0120000;

// True when `length` bytes from `offset` end at or before `limit`, without
// the sum overflowing (ZIP64 fields may hold anything).
bool FitsWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// The archive file, read at given offsets.
class FileSource : public ZipSource {
 public:
  explicit FileSource(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    size_ = error ? 0 : size;
  }
  bool IsOpen() const { return in_.is_open(); }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& bytes) override {
    bytes.clear();
    // A 32-bit build cannot take more than this in one read.
    constexpr auto kLongestRead = static_cast<std::uint64_t>(std::numeric_limits<std::streamsize>::max());
    if (!FitsWithin(offset, length, size_) || length > kLongestRead) return false;
    if (length == 0) return true;
    bytes.resize(static_cast<std::size_t>(length));
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    // The file may have shrunk since its size was taken.
    if (!in_.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(length))) {
      bytes.clear();
      return false;
    }
    return true;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// An archive already in memory.
class MemorySource : public ZipSource {
 public:
  MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& bytes) override {
    bytes.clear();
    if (!FitsWithin(offset, length, size_)) return false;
    // Both fit in size_t now: they end within the memory.
    const std::uint8_t* from = data_ + static_cast<std::size_t>(offset);
    bytes.assign(from, from + static_cast<std::size_t>(length));
    return true;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

// Puts the `length` bytes at `offset` in `bytes`.  Each caller has made sure
// that they lie in the archive, so a false here (with `failure`) is the
// source failing to read.  The size is checked too, so that no record is
// read from a short buffer.
bool ReadRange(ZipSource& source, std::uint64_t offset, std::uint64_t length,
               std::vector<std::uint8_t>& bytes, std::string& failure) {
  if (source.ReadAt(offset, length, bytes) && bytes.size() == length) return true;
  bytes.clear();
  failure = fmt::format("cannot be read ({} bytes at offset {})", length, offset);
  return false;
}

ByteCursor CursorOver(const std::vector<std::uint8_t>& bytes) {
  return ByteCursor(bytes.data(), bytes.size());
}

// The end of central directory record, and where it lies in the file.
struct EndRecord {
  std::uint16_t disk = 0;
  std::uint16_t directoryDisk = 0;
  std::uint16_t diskEntries = 0;
  std::uint16_t entries = 0;
  std::uint32_t directorySize = 0;
  std::uint32_t directoryOffset = 0;
  std::uint16_t commentLength = 0;
  std::uint64_t offset = 0;
};

// The end record at the cursor, or nothing when there is none or it is cut
// short.
std::optional<EndRecord> ParseEndRecord(ByteCursor in) {
  if (in.U32() != kEndSignature) return std::nullopt;
  EndRecord record;
  record.disk = in.U16();
  record.directoryDisk = in.U16();
  record.diskEntries = in.U16();
  record.entries = in.U16();
  record.directorySize = in.U32();
  record.directoryOffset = in.U32();
  record.commentLength = in.U16();
  if (!in.Ok()) return std::nullopt;
  return record;
}

// The end record in `tail`, the file's last bytes from `tailOffset`.  One
// whose comment runs exactly to the end of the file is taken first: a
// comment may itself hold the signature.  Failing that, the last one whose
// comment fits (data appended after the archive).
std::optional<EndRecord> FindEndRecord(const std::vector<std::uint8_t>& tail, std::uint64_t tailOffset) {
  std::optional<EndRecord> fitting;
  for (std::size_t at = tail.size(); at-- > 0;) {
    ByteCursor in = CursorOver(tail);
    in.Skip(at);
    std::optional<EndRecord> record = ParseEndRecord(in);
    if (!record) continue;
    record->offset = tailOffset + at;
    const std::size_t end = at + kEndLength + record->commentLength;
    if (end == tail.size()) return record;
    if (end < tail.size() && !fitting) fitting = record;
  }
  return fitting;
}

struct Zip64Locator {
  std::uint32_t recordDisk = 0;
  std::uint64_t recordOffset = 0;
  std::uint32_t disks = 0;
};

std::optional<Zip64Locator> ParseZip64Locator(ByteCursor in) {
  if (in.U32() != kZip64LocatorSignature) return std::nullopt;
  Zip64Locator locator;
  locator.recordDisk = in.U32();
  locator.recordOffset = in.U64();
  locator.disks = in.U32();
  if (!in.Ok()) return std::nullopt;
  return locator;
}

struct Zip64EndRecord {
  std::uint32_t disk = 0;
  std::uint32_t directoryDisk = 0;
  std::uint64_t diskEntries = 0;
  std::uint64_t entries = 0;
  std::uint64_t directorySize = 0;
  std::uint64_t directoryOffset = 0;
};

std::optional<Zip64EndRecord> ParseZip64EndRecord(ByteCursor in) {
  if (in.U32() != kZip64EndSignature) return std::nullopt;
  in.Skip(12);  // the record's size, the versions that made it and that it needs
  Zip64EndRecord record;
  record.disk = in.U32();
  record.directoryDisk = in.U32();
  record.diskEntries = in.U64();
  record.entries = in.U64();
  record.directorySize = in.U64();
  record.directoryOffset = in.U64();
  if (!in.Ok()) return std::nullopt;
  return record;
}

// Where the central directory lies and how many entries it holds, as the
// end records say.
struct DirectoryPlace {
  std::uint64_t offset = 0;  // as the records give it
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t recordsStart = 0;  // the first end record: the directory ends before it
  // What lies in front of the archive (a self-extractor's program, say):
  // every offset that the records give counts from its end.
  std::uint64_t shift = 0;
};

// The ZIP64 end record where `locator` says, or else right before the
// locator (read at `locatorOffset`) when that lies further on: bytes in
// front of the archive move the record without changing its locator, and
// other readers look there too.  Its place in the file goes to `at`.
std::optional<Zip64EndRecord> ReadZip64EndRecord(ZipSource& source, const Zip64Locator& locator,
                                                 std::uint64_t locatorOffset, std::uint64_t& at,
                                                 std::string& failure) {
  std::vector<std::uint64_t> places{locator.recordOffset};
  if (locatorOffset >= kZip64EndLength && locatorOffset - kZip64EndLength > locator.recordOffset)
    places.push_back(locatorOffset - kZip64EndLength);
  std::vector<std::uint8_t> bytes;
  for (const std::uint64_t place : places) {
    if (!FitsWithin(place, kZip64EndLength, locatorOffset)) continue;
    if (!ReadRange(source, place, kZip64EndLength, bytes, failure)) return std::nullopt;
    std::optional<Zip64EndRecord> record = ParseZip64EndRecord(CursorOver(bytes));
    if (!record) continue;
    at = place;
    return record;
  }
  failure = "the ZIP64 end record is not where its locator points";
  return std::nullopt;
}

// Replaces `place` with the ZIP64 end record's figures, found through
// `locator` (read at `locatorOffset`, just before the end record).  False
// with `failure` when they cannot be read or span disks.
bool ReadZip64Place(ZipSource& source, const Zip64Locator& locator, std::uint64_t locatorOffset,
                    DirectoryPlace& place, std::string& failure) {
  if (locator.recordDisk != 0 || locator.disks > 1) {
    failure = "spans more than one disk (ZIP64 locator)";
    return false;
  }
  std::uint64_t at = 0;
  const std::optional<Zip64EndRecord> record =
      ReadZip64EndRecord(source, locator, locatorOffset, at, failure);
  if (!record) return false;
  if (record->disk != 0 || record->directoryDisk != 0 || record->diskEntries != record->entries) {
    failure = "spans more than one disk";
    return false;
  }
  place = {record->directoryOffset, record->directorySize, record->entries, at};
  return true;
}

// The ZIP64 locator just before the end record, when there is one.  False
// with `failure` when its place cannot be read.
bool FindZip64Locator(ZipSource& source, const EndRecord& end, std::optional<Zip64Locator>& locator,
                      std::string& failure) {
  locator.reset();
  if (end.offset < kZip64LocatorLength) return true;
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(source, end.offset - kZip64LocatorLength, kZip64LocatorLength, bytes, failure)) return false;
  locator = ParseZip64Locator(CursorOver(bytes));
  return true;
}

// Sets `place.shift` when the directory is not at its stated offset but
// ends right where the end records begin: the archive then has bytes in
// front of it (junk, or a self-extractor's program), which the writer did
// not count.  A directory at its stated offset stays there, with a gap
// before the end records.  False with `failure` when the file cannot be
// read there.
bool FindShift(ZipSource& source, DirectoryPlace& place, std::string& failure) {
  const std::uint64_t start = place.recordsStart - place.size;
  if (start == place.offset || place.entries == 0) return true;
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(source, place.offset, 4, bytes, failure)) return false;
  if (CursorOver(bytes).U32() != kCentralSignature) place.shift = start - place.offset;
  return true;
}

// The central directory's place, from the end records.
std::optional<DirectoryPlace> FindDirectory(ZipSource& source, std::string& failure) {
  const std::uint64_t size = source.Size();
  const std::uint64_t tailLength = std::min<std::uint64_t>(size, kEndLength + kLongestComment);
  std::vector<std::uint8_t> tail;
  if (!ReadRange(source, size - tailLength, tailLength, tail, failure)) return std::nullopt;
  const std::optional<EndRecord> end = FindEndRecord(tail, size - tailLength);
  if (!end) {
    failure = "no end of central directory record";
    return std::nullopt;
  }
  DirectoryPlace place{end->directoryOffset, end->directorySize, end->entries, end->offset};
  std::optional<Zip64Locator> locator;
  if (!FindZip64Locator(source, *end, locator, failure)) return std::nullopt;
  if (locator) {
    if (!ReadZip64Place(source, *locator, end->offset - kZip64LocatorLength, place, failure))
      return std::nullopt;
  } else if (end->disk != 0 || end->directoryDisk != 0 || end->diskEntries != end->entries) {
    failure = "spans more than one disk";
    return std::nullopt;
  }
  if (!FitsWithin(place.offset, place.size, place.recordsStart)) {
    failure = "the central directory lies outside the file";
    return std::nullopt;
  }
  if (!FindShift(source, place, failure)) return std::nullopt;
  return place;
}

// Takes the ZIP64 extra field's values for the fields of `entry` that hold
// the marker, in the order the format gives them.  False when one is not
// there.
bool ApplyZip64Extra(ByteCursor extra, ZipDirectoryEntry& entry, std::uint64_t& localOffset,
                     std::uint32_t& disk) {
  const bool wantSize = entry.size == kZip64Marker32;
  const bool wantCompressed = entry.compressedSize == kZip64Marker32;
  const bool wantOffset = localOffset == kZip64Marker32;
  const bool wantDisk = disk == kZip64Marker16;
  if (!wantSize && !wantCompressed && !wantOffset && !wantDisk) return true;
  while (extra.Remaining() >= 4) {
    const std::uint16_t id = extra.U16();
    ByteCursor values = extra.Take(extra.U16());
    if (!extra.Ok()) return false;
    if (id != kZip64ExtraId) continue;
    if (wantSize) entry.size = values.U64();
    if (wantCompressed) entry.compressedSize = values.U64();
    if (wantOffset) localOffset = values.U64();
    if (wantDisk) disk = values.U32();
    return values.Ok();
  }
  return false;
}

// Turns each "\\" of `name` that the Windows archiver takes for a path
// separator into "/"; true when there was one.  In a name in a code page
// (not `utf8`) the byte of "\\" may also be the second byte of a
// double-byte character (GBK, Big5, Shift-JIS), which is no separator: a
// byte from 0x81 up starts such a pair and takes the byte after it.
// (Shift-JIS's single-byte katakana are taken for pairs too, which errs only
// towards seeing no separator.)
bool SeparatorsToSlash(std::string& name, bool utf8) {
  bool found = false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (!utf8 && byte >= 0x81) {
      ++i;
    } else if (byte == '\\') {
      name[i] = '/';
      found = true;
    }
  }
  return found;
}

// The central record at `directory`'s position, or nothing when it is cut
// short or broken; `directory` moves past it.
std::optional<ZipDirectoryEntry> ParseCentralRecord(ByteCursor& directory, std::uint64_t& localOffset,
                                                    std::string& failure) {
  ByteCursor record = directory.Take(kCentralLength);
  const bool signature = record.U32() == kCentralSignature;
  const bool madeOnUnix = (record.U16() >> 8) == kMadeOnUnix;
  record.Skip(2);  // the version needed
  ZipDirectoryEntry entry;
  entry.flags = record.U16();
  entry.method = record.U16();
  record.Skip(4);  // time and date
  entry.crc = record.U32();
  entry.compressedSize = record.U32();
  entry.size = record.U32();
  const std::uint16_t nameLength = record.U16();
  const std::uint16_t extraLength = record.U16();
  const std::uint16_t commentLength = record.U16();
  std::uint32_t disk = record.U16();
  record.Skip(2);  // internal attributes
  const std::uint32_t attributes = record.U32();
  localOffset = record.U32();
  if (!record.Ok() || !signature) {
    failure = "the central directory is cut short or broken";
    return std::nullopt;
  }
  entry.name = directory.Text(nameLength);
  const ByteCursor extra = directory.Take(extraLength);
  directory.Skip(commentLength);
  if (!directory.Ok()) {
    failure = "the central directory is cut short";
    return std::nullopt;
  }
  entry.utf8 = (entry.flags & kUtf8Flag) != 0;
  entry.backslash = SeparatorsToSlash(entry.name, entry.utf8);
  entry.folder = (!entry.name.empty() && entry.name.back() == '/') || (attributes & kDosFolderAttribute);
  entry.link = (madeOnUnix && ((attributes >> 16) & kPosixTypeMask) == kPosixLink) ||
               (attributes & kReparsePointAttribute);
  if (!ApplyZip64Extra(extra, entry, localOffset, disk)) {
    failure = fmt::format("the ZIP64 sizes of {} are missing", entry.name);
    return std::nullopt;
  }
  if (disk != 0) {
    failure = "spans more than one disk";
    return std::nullopt;
  }
  return entry;
}

// Sets the entry's data offset from its local header, which must lie, with
// the data after it, before the central directory.  `localOffset` and the
// place's offset count from the archive's start, `place.shift` bytes in.
bool LocateData(ZipSource& source, std::uint64_t localOffset, const DirectoryPlace& place,
                ZipDirectoryEntry& entry, std::string& failure) {
  const std::string misplaced =
      fmt::format("the local header of {} is not where the directory says", entry.name);
  if (!FitsWithin(localOffset, kLocalLength, place.offset)) {
    failure = misplaced;
    return false;
  }
  localOffset += place.shift;
  const std::uint64_t directoryOffset = place.offset + place.shift;
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(source, localOffset, kLocalLength, bytes, failure)) return false;
  ByteCursor local = CursorOver(bytes);
  const bool signature = local.U32() == kLocalSignature;
  local.Skip(22);  // versions, flags, method, time, date, CRC and sizes
  const std::uint16_t nameLength = local.U16();
  const std::uint16_t extraLength = local.U16();
  if (!local.Ok() || !signature) {
    failure = misplaced;
    return false;
  }
  entry.dataOffset = localOffset + kLocalLength + nameLength + extraLength;
  if (!FitsWithin(entry.dataOffset, entry.compressedSize, directoryOffset)) {
    failure = fmt::format("the data of {} runs past its place", entry.name);
    return false;
  }
  return true;
}

}  // namespace

ZipDirectory ReadZipDirectory(ZipSource& source) {
  ZipDirectory result;
  const std::optional<DirectoryPlace> place = FindDirectory(source, result.failure);
  if (!place) return result;
  std::vector<std::uint8_t> bytes;
  if (!ReadRange(source, place->offset + place->shift, place->size, bytes, result.failure)) return result;
  ByteCursor directory = CursorOver(bytes);
  // The count comes from the file: reserve no more than the directory holds.
  result.entries.reserve(std::min<std::uint64_t>(place->entries, bytes.size() / kCentralLength));
  while (directory.Remaining() > 0) {
    std::uint64_t localOffset = 0;
    std::optional<ZipDirectoryEntry> entry = ParseCentralRecord(directory, localOffset, result.failure);
    if (!entry || !LocateData(source, localOffset, *place, *entry, result.failure)) {
      result.entries.clear();
      return result;
    }
    result.entries.push_back(std::move(*entry));
  }
  if (result.entries.size() != place->entries) {
    result.failure =
        fmt::format("holds {} entries where its end record says {}", result.entries.size(), place->entries);
    result.entries.clear();
    return result;
  }
  result.read = true;
  return result;
}

ZipDirectory ReadZipDirectory(const fs::path& path) {
  FileSource file(path);
  if (!file.IsOpen()) {
    ZipDirectory result;
    result.failure = "cannot be opened";
    return result;
  }
  return ReadZipDirectory(file);
}

ZipDirectory ReadZipDirectory(const std::uint8_t* data, std::size_t size) {
  MemorySource memory(data, size);
  return ReadZipDirectory(memory);
}

bool LeavesItsFolder(const std::string& name) {
  if (name.empty()) return false;
  if (name.front() == '/') return true;
  // A drive ("C:"), which the Windows archiver drops and Linux's keeps.
  if (name.size() >= 2 && name[1] == ':') return true;
  for (std::size_t start = 0; start <= name.size();) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    if (name.compare(start, end - start, "..") == 0) return true;
    start = end + 1;
  }
  return false;
}
