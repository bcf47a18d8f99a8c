#pragma once
// The archiver's technical listing of an archive ("l -slt"), read back so
// that an install can show that the package holds every translated file.

#include <istream>
#include <string>
#include <vector>

/// One entry as the listing shows it.  Paths use "/" whichever separator
/// the archiver printed (its Windows build prints "\").
struct ArchiveEntry {
  std::string path;
  bool folder = false;
  std::string size;  ///< as printed, in bytes
  std::string crc;   ///< as printed; empty for a folder
  /// A symbolic link: a POSIX link by its mode, or an entry with the
  /// Windows reparse-point attribute.
  bool link = false;
};

/// The entries of a technical listing, in order; empty when the text holds
/// no entry block.
std::vector<ArchiveEntry> ParseArchiveListing(std::istream& listing);

/// The entries of `wanted` that `archive` does not hold as they are: a file
/// must be there with the same size and CRC, a folder as a folder.
std::vector<ArchiveEntry> EntriesMissingFrom(const std::vector<ArchiveEntry>& archive,
                                             const std::vector<ArchiveEntry>& wanted);
