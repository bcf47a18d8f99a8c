#include "manual/zip_directory.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>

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

std::uint64_t Le(std::string_view bytes, std::size_t at, int width) {
  std::uint64_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(Le(bytes, at, 2));
}
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(Le(bytes, at, 4));
}
std::uint64_t Le64(std::string_view bytes, std::size_t at) { return Le(bytes, at, 8); }

// True when `length` bytes from `offset` end at or before `limit`, without
// the sum overflowing (ZIP64 fields may hold anything).
bool FitsWithin(std::uint64_t offset, std::uint64_t length, std::uint64_t limit) {
  return offset <= limit && length <= limit - offset;
}

// The archive file, read at given offsets.
class ArchiveFile {
 public:
  explicit ArchiveFile(const fs::path& path) : in_(path, std::ios::binary) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    size_ = error ? 0 : size;
  }
  bool IsOpen() const { return in_.is_open(); }
  std::uint64_t Size() const { return size_; }
  // `length` bytes at `offset`, or nothing when they are not all there.
  std::optional<std::string> ReadAt(std::uint64_t offset, std::uint64_t length) {
    if (!FitsWithin(offset, length, size_)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(length), '\0');
    in_.clear();
    in_.seekg(static_cast<std::streamoff>(offset));
    if (!in_.read(bytes.data(), static_cast<std::streamsize>(length))) return std::nullopt;
    return bytes;
  }

 private:
  std::ifstream in_;
  std::uint64_t size_ = 0;
};

// Where the central directory lies and how many entries it holds, as the
// end records say.
struct DirectoryPlace {
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t entries = 0;
  std::uint64_t recordsStart = 0;  // the first end record: the directory ends before it
};

// The end record's offset within `tail`, the file's last bytes.  One whose
// comment runs exactly to the end of the file is taken first: a comment may
// itself hold the signature.  Failing that, the last one whose comment fits
// (data appended after the archive).
std::optional<std::size_t> FindEndRecord(std::string_view tail) {
  std::optional<std::size_t> fitting;
  for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
    if (Le32(tail, at) != kEndSignature) continue;
    const std::size_t end = at + kEndLength + Le16(tail, at + 20);
    if (end == tail.size()) return at;
    if (end < tail.size() && !fitting) fitting = at;
  }
  return fitting;
}

// Replaces `place` with the ZIP64 end record's figures, found through the
// locator at `locatorOffset` (just before the end record).  False with
// `failure` when they cannot be read or span disks.
bool ReadZip64Place(ArchiveFile& file, std::uint64_t locatorOffset, DirectoryPlace& place,
                    std::string& failure) {
  const std::optional<std::string> locator = file.ReadAt(locatorOffset, kZip64LocatorLength);
  if (Le32(*locator, 4) != 0 || Le32(*locator, 16) > 1) {
    failure = "spans more than one disk (ZIP64 locator)";
    return false;
  }
  const std::uint64_t recordOffset = Le64(*locator, 8);
  const std::optional<std::string> record = FitsWithin(recordOffset, kZip64EndLength, locatorOffset)
                                                ? file.ReadAt(recordOffset, kZip64EndLength)
                                                : std::nullopt;
  if (!record || Le32(*record, 0) != kZip64EndSignature) {
    failure = "the ZIP64 end record is not where its locator points";
    return false;
  }
  if (Le32(*record, 16) != 0 || Le32(*record, 20) != 0 || Le64(*record, 24) != Le64(*record, 32)) {
    failure = "spans more than one disk";
    return false;
  }
  place = {Le64(*record, 48), Le64(*record, 40), Le64(*record, 32), recordOffset};
  return true;
}

// The central directory's place, from the end records.
std::optional<DirectoryPlace> FindDirectory(ArchiveFile& file, std::string& failure) {
  const std::uint64_t tailLength = std::min<std::uint64_t>(file.Size(), kEndLength + kLongestComment);
  const std::optional<std::string> tail =
      tailLength < kEndLength ? std::nullopt : file.ReadAt(file.Size() - tailLength, tailLength);
  const std::optional<std::size_t> at = tail ? FindEndRecord(*tail) : std::nullopt;
  if (!at) {
    failure = "no end of central directory record";
    return std::nullopt;
  }
  const std::string_view end = std::string_view(*tail).substr(*at, kEndLength);
  const std::uint64_t endOffset = file.Size() - tailLength + *at;
  DirectoryPlace place{Le32(end, 16), Le32(end, 12), Le16(end, 10), endOffset};
  const bool zip64 = endOffset >= kZip64LocatorLength &&
                     Le32(*file.ReadAt(endOffset - kZip64LocatorLength, 4), 0) == kZip64LocatorSignature;
  if (zip64) {
    if (!ReadZip64Place(file, endOffset - kZip64LocatorLength, place, failure)) return std::nullopt;
  } else if (Le16(end, 4) != 0 || Le16(end, 6) != 0 || Le16(end, 8) != Le16(end, 10)) {
    failure = "spans more than one disk";
    return std::nullopt;
  }
  if (!FitsWithin(place.offset, place.size, place.recordsStart)) {
    failure = "the central directory lies outside the file";
    return std::nullopt;
  }
  return place;
}

// Takes the ZIP64 extra field's values for the fields of `entry` that hold
// the marker, in the order the format gives them.  False when one is not
// there.
bool ApplyZip64Extra(std::string_view extra, ZipDirectoryEntry& entry, std::uint64_t& localOffset,
                     std::uint32_t& disk) {
  const bool wantSize = entry.size == kZip64Marker32;
  const bool wantCompressed = entry.compressedSize == kZip64Marker32;
  const bool wantOffset = localOffset == kZip64Marker32;
  const bool wantDisk = disk == kZip64Marker16;
  if (!wantSize && !wantCompressed && !wantOffset && !wantDisk) return true;
  for (std::size_t at = 0; at + 4 <= extra.size();) {
    const std::uint16_t id = Le16(extra, at);
    const std::size_t length = Le16(extra, at + 2);
    if (at + 4 + length > extra.size()) return false;
    if (id == kZip64ExtraId) {
      const std::string_view values = extra.substr(at + 4, length);
      const std::size_t needed = 8 * (wantSize + wantCompressed + wantOffset) + 4 * wantDisk;
      if (values.size() < needed) return false;
      std::size_t next = 0;
      const auto take = [&](int width) {
        next += width;
        return Le(values, next - width, width);
      };
      if (wantSize) entry.size = take(8);
      if (wantCompressed) entry.compressedSize = take(8);
      if (wantOffset) localOffset = take(8);
      if (wantDisk) disk = static_cast<std::uint32_t>(take(4));
      return true;
    }
    at += 4 + length;
  }
  return false;
}

// The central record at `at` in `directory`, or nothing when it is cut
// short or broken; `at` moves past it.
std::optional<ZipDirectoryEntry> ParseCentralRecord(std::string_view directory, std::size_t& at,
                                                    std::uint64_t& localOffset, std::string& failure) {
  if (at + kCentralLength > directory.size() || Le32(directory, at) != kCentralSignature) {
    failure = "the central directory is cut short or broken";
    return std::nullopt;
  }
  const std::string_view record = directory.substr(at);
  const std::size_t nameLength = Le16(record, 28);
  const std::size_t extraLength = Le16(record, 30);
  const std::size_t commentLength = Le16(record, 32);
  if (kCentralLength + nameLength + extraLength + commentLength > record.size()) {
    failure = "the central directory is cut short";
    return std::nullopt;
  }
  ZipDirectoryEntry entry;
  entry.flags = Le16(record, 8);
  entry.method = Le16(record, 10);
  entry.crc = Le32(record, 16);
  entry.compressedSize = Le32(record, 20);
  entry.size = Le32(record, 24);
  entry.name = std::string(record.substr(kCentralLength, nameLength));
  std::replace(entry.name.begin(), entry.name.end(), '\\', '/');
  entry.utf8 = (entry.flags & kUtf8Flag) != 0;
  const std::uint32_t attributes = Le32(record, 38);
  const bool madeOnUnix = (Le16(record, 4) >> 8) == kMadeOnUnix;
  entry.folder = (!entry.name.empty() && entry.name.back() == '/') || (attributes & kDosFolderAttribute);
  entry.link = (madeOnUnix && ((attributes >> 16) & kPosixTypeMask) == kPosixLink) ||
               (attributes & kReparsePointAttribute);
  localOffset = Le32(record, 42);
  std::uint32_t disk = Le16(record, 34);
  if (!ApplyZip64Extra(record.substr(kCentralLength + nameLength, extraLength), entry, localOffset, disk)) {
    failure = fmt::format("the ZIP64 sizes of {} are missing", entry.name);
    return std::nullopt;
  }
  if (disk != 0) {
    failure = "spans more than one disk";
    return std::nullopt;
  }
  at += kCentralLength + nameLength + extraLength + commentLength;
  return entry;
}

// Sets the entry's data offset from its local header, which must lie, with
// the data after it, before the central directory.
bool LocateData(ArchiveFile& file, std::uint64_t localOffset, std::uint64_t directoryOffset,
                ZipDirectoryEntry& entry, std::string& failure) {
  const std::optional<std::string> local = FitsWithin(localOffset, kLocalLength, directoryOffset)
                                               ? file.ReadAt(localOffset, kLocalLength)
                                               : std::nullopt;
  if (!local || Le32(*local, 0) != kLocalSignature) {
    failure = fmt::format("the local header of {} is not where the directory says", entry.name);
    return false;
  }
  entry.dataOffset = localOffset + kLocalLength + Le16(*local, 26) + Le16(*local, 28);
  if (!FitsWithin(entry.dataOffset, entry.compressedSize, directoryOffset)) {
    failure = fmt::format("the data of {} runs past its place", entry.name);
    return false;
  }
  return true;
}

}  // namespace

ZipDirectory ReadZipDirectory(const fs::path& path) {
  ZipDirectory result;
  ArchiveFile file(path);
  if (!file.IsOpen()) {
    result.failure = "cannot be opened";
    return result;
  }
  const std::optional<DirectoryPlace> place = FindDirectory(file, result.failure);
  if (!place) return result;
  const std::optional<std::string> directory = file.ReadAt(place->offset, place->size);
  if (!directory) {
    result.failure = "the central directory cannot be read";
    return result;
  }
  std::size_t at = 0;
  // The count comes from the file: reserve no more than the directory holds.
  result.entries.reserve(std::min<std::uint64_t>(place->entries, directory->size() / kCentralLength));
  while (at < directory->size()) {
    std::uint64_t localOffset = 0;
    std::optional<ZipDirectoryEntry> entry = ParseCentralRecord(*directory, at, localOffset, result.failure);
    if (!entry || !LocateData(file, localOffset, place->offset, *entry, result.failure)) {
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
