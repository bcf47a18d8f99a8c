#pragma once
// A small ZIP writer for the tests of the ZIP reader and the add's check:
// stored and deflated entries, data descriptors, ZIP64 records and a
// comment, laid out by hand so that each test decides every field.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace manual_test {

constexpr std::uint16_t kUtf8Flag = 1u << 11;
constexpr std::uint16_t kDescriptorFlag = 1u << 3;
/// Made on Unix (3) by version 3.0: the mode in the attributes' high half.
constexpr std::uint16_t kMadeOnUnix = 0x031E;
constexpr std::uint32_t kRegularFile = 0100644u << 16;
constexpr std::uint32_t kFolder = (040755u << 16) | 0x10;

struct TestZipEntry {
  TestZipEntry(std::string name, std::string data, bool deflate = false, std::uint16_t flags = 0,
               std::uint32_t attributes = kRegularFile, std::uint16_t madeBy = kMadeOnUnix,
               std::string localExtra = {})
      : name(std::move(name)),
        data(std::move(data)),
        deflate(deflate),
        flags(flags),
        attributes(attributes),
        madeBy(madeBy),
        localExtra(std::move(localExtra)) {}

  std::string name;
  std::string data;  ///< uncompressed
  bool deflate;
  std::uint16_t flags;
  std::uint32_t attributes;
  std::uint16_t madeBy;
  /// An extra field in the local header only, so that its length differs
  /// from the central record's.
  std::string localExtra;
  /// Written in the central record instead of the data's CRC, when set.
  bool wrongCrc = false;
};

struct TestZipOptions {
  TestZipOptions(bool zip64 = false, std::string comment = {}, std::string prefix = {}, bool zip64End = true)
      : zip64(zip64), comment(std::move(comment)), prefix(std::move(prefix)), zip64End(zip64End) {}

  bool zip64;  ///< every size and offset through the ZIP64 records
  std::string comment;
  /// Bytes in front of the archive (junk, a self-extractor's program), not
  /// counted in its offsets, as 7-Zip leaves them when it adds to such a
  /// file.
  std::string prefix;
  /// With `zip64`: the ZIP64 end record and its locator.  Without them the
  /// entries' ZIP64 fields stand alone beside a plain end record.
  bool zip64End;
};

inline std::string Le(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

inline std::uint32_t Crc(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(crc32(0, Z_NULL, 0), reinterpret_cast<const Bytef*>(data.data()),
                                          static_cast<uInt>(data.size())));
}

/// `data` as a raw deflate stream, as a ZIP entry holds it.
inline std::string Deflated(const std::string& data) {
  z_stream stream{};
  deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

/// The bytes an entry holds in the archive.
inline std::string Compressed(const TestZipEntry& entry) {
  return entry.deflate ? Deflated(entry.data) : entry.data;
}

/// A whole ZIP archive of `entries`, in order.
inline std::string MakeZip(const std::vector<TestZipEntry>& entries, const TestZipOptions& options = {}) {
  const std::uint32_t kMarker = 0xFFFFFFFF;
  std::string local;
  std::string central;
  for (const TestZipEntry& entry : entries) {
    const std::string packed = Compressed(entry);
    const std::uint32_t crc = Crc(entry.data) ^ (entry.wrongCrc ? 1u : 0u);
    const std::uint64_t offset = local.size();
    const std::uint16_t method = entry.deflate ? 8 : 0;
    const bool descriptor = entry.flags & kDescriptorFlag;
    const std::string head = Le(20, 2) + Le(entry.flags, 2) + Le(method, 2) + Le(0, 4);
    const std::string localZip64 =
        options.zip64 ? Le(1, 2) + Le(16, 2) + Le(entry.data.size(), 8) + Le(packed.size(), 8) : "";
    const std::string localSizes =
        descriptor
            ? Le(0, 4) + Le(0, 8)
            : Le(Crc(entry.data), 4) + (options.zip64 ? Le(kMarker, 4) + Le(kMarker, 4)
                                                      : Le(packed.size(), 4) + Le(entry.data.size(), 4));
    local += Le(0x04034B50, 4) + head + localSizes + Le(entry.name.size(), 2) +
             Le(localZip64.size() + entry.localExtra.size(), 2) + entry.name + localZip64 + entry.localExtra +
             packed;
    if (descriptor)
      local += Le(0x08074B50, 4) + Le(Crc(entry.data), 4) +
               (options.zip64 ? Le(packed.size(), 8) + Le(entry.data.size(), 8)
                              : Le(packed.size(), 4) + Le(entry.data.size(), 4));
    const std::string centralZip64 =
        options.zip64 ? Le(1, 2) + Le(24, 2) + Le(entry.data.size(), 8) + Le(packed.size(), 8) + Le(offset, 8)
                      : "";
    central +=
        Le(0x02014B50, 4) + Le(entry.madeBy, 2) + head + Le(crc, 4) +
        (options.zip64 ? Le(kMarker, 4) + Le(kMarker, 4) : Le(packed.size(), 4) + Le(entry.data.size(), 4)) +
        Le(entry.name.size(), 2) + Le(centralZip64.size(), 2) + Le(0, 2) + Le(0, 2) + Le(0, 2) +
        Le(entry.attributes, 4) + Le(options.zip64 ? kMarker : offset, 4) + entry.name + centralZip64;
  }
  std::string end;
  if (options.zip64 && options.zip64End) {
    const std::uint64_t recordOffset = local.size() + central.size();
    end += Le(0x06064B50, 4) + Le(44, 8) + Le(45, 2) + Le(45, 2) + Le(0, 4) + Le(0, 4) +
           Le(entries.size(), 8) + Le(entries.size(), 8) + Le(central.size(), 8) + Le(local.size(), 8);
    end += Le(0x07064B50, 4) + Le(0, 4) + Le(recordOffset, 8) + Le(1, 4);
    end += Le(0x06054B50, 4) + Le(0, 4) + Le(0xFFFF, 2) + Le(0xFFFF, 2) + Le(kMarker, 4) + Le(kMarker, 4);
  } else {
    end += Le(0x06054B50, 4) + Le(0, 4) + Le(entries.size(), 2) + Le(entries.size(), 2) +
           Le(central.size(), 4) + Le(local.size(), 4);
  }
  return options.prefix + local + central + end + Le(options.comment.size(), 2) + options.comment;
}

}  // namespace manual_test
