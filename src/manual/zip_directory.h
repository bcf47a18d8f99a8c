#pragma once
// A ZIP archive's central directory, read straight from the file: what the
// installer checks a package and a book against without starting the
// archiver.  Only the ZIP records are read here; the entries' data is left
// to the caller.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

/// One entry of the central directory.
struct ZipDirectoryEntry {
  /// The name's bytes as stored, with "\" turned to "/" (some Windows tools
  /// write the backslash).  Not converted: `utf8` says how to read them.
  std::string name;
  bool utf8 = false;  ///< flag bit 11: the name is UTF-8, not a code page
  /// The stored name held "\" as a path separator.  Windows' archiver
  /// unpacks such a name into folders, Linux's into one file whose name
  /// holds the "\".
  bool backslash = false;
  bool folder = false;  ///< by a trailing "/" or the DOS folder attribute
  /// A symbolic link: a POSIX link by its mode, or an entry with the
  /// Windows reparse-point attribute.
  bool link = false;
  std::uint32_t crc = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  ///< uncompressed
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  /// Flag bit 0: the data is encrypted, and the archiver would ask for a
  /// password to unpack it.
  bool Encrypted() const { return (flags & 1u) != 0; }
  /// Where the entry's compressed bytes begin in the file (past its local
  /// header, whose name and extra field may differ in length from the
  /// central directory's).
  std::uint64_t dataOffset = 0;
};

/// The outcome of ReadZipDirectory: the entries in the directory's order,
/// or why the file is not a ZIP archive that the installer can read.
struct ZipDirectory {
  bool read = false;
  std::vector<ZipDirectoryEntry> entries;
  std::string failure;  ///< a short English reason, when not `read`
};

/// Where the reader takes an archive's bytes from.  It asks only for the
/// ranges it needs (the file's tail, the end records, the directory, each
/// local header), so that a large package is never held in memory whole.
class ZipSource {
 public:
  virtual ~ZipSource() = default;
  /// The archive's length in bytes.
  virtual std::uint64_t Size() const = 0;
  /// Replaces `bytes` with the `length` bytes at `offset`.  False when they
  /// are not all there or cannot be read.
  virtual bool ReadAt(std::uint64_t offset, std::uint64_t length, std::vector<std::uint8_t>& bytes) = 0;
};

/// Reads the central directory of the ZIP archive `path`, ZIP64 included.
/// Bytes in front of the archive that its offsets do not count (junk, a
/// self-extractor's program) are allowed, as 7-Zip and Python's zipfile
/// allow them: each `dataOffset` is then where the data lies in the file.
/// A file that is not a single-disk archive, or whose records contradict
/// one another or the file's length, or that cannot be read, is refused.
ZipDirectory ReadZipDirectory(const std::filesystem::path& path);
/// The same for an archive of `size` bytes at `data`.
ZipDirectory ReadZipDirectory(const std::uint8_t* data, std::size_t size);
/// The same for the archive that `source` reads.
ZipDirectory ReadZipDirectory(ZipSource& source);

/// True when `name` (an entry's name, "/" between its parts) would be
/// unpacked outside the folder that it is unpacked into, or climb above its
/// first part: an absolute path, a drive, or a ".." part.  Archivers drop
/// such parts, each in its own way, so the entry would not land where its
/// name says.
bool LeavesItsFolder(const std::string& name);
