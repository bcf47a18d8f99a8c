#pragma once
// ZIP directories made by hand, for the tests of what is decided from
// directories alone (the backup decision, the start screen's status): no
// archive is written or read.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "manual/zip_directory.h"

namespace manual_test {

/// A file's entry: its name, CRC and size.
inline ZipDirectoryEntry File(const std::string& name, std::uint32_t crc, std::uint64_t size = 100) {
  ZipDirectoryEntry entry;
  entry.name = name;
  entry.crc = crc;
  entry.size = size;
  return entry;
}

/// A folder's entry.
inline ZipDirectoryEntry Folder(const std::string& name) {
  ZipDirectoryEntry entry;
  entry.name = name;
  entry.folder = true;
  return entry;
}

/// A directory that was read, holding `entries`.
inline ZipDirectory Zip(std::vector<ZipDirectoryEntry> entries) {
  ZipDirectory zip;
  zip.read = true;
  zip.entries = std::move(entries);
  return zip;
}

}  // namespace manual_test
