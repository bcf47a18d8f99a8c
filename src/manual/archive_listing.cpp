#include "manual/archive_listing.h"

#include <algorithm>
#include <map>

namespace {

// The line that ends the archive's own properties; entries follow it.
constexpr char kEntriesStart[] = "----------";

// The archiver's Attributes field: the Windows attribute letters ("L": a
// reparse point), then, for an entry made on a POSIX system, a blank and
// the mode as ls shows it ("lrwxrwxrwx" for a link).
bool AttributesOfALink(const std::string& value) {
  const std::size_t blank = value.find(' ');
  const std::string letters = value.substr(0, blank);
  const bool posixLink = blank != std::string::npos && value.compare(blank + 1, 1, "l") == 0;
  return posixLink || letters.find('L') != std::string::npos;
}

void Assign(ArchiveEntry& entry, const std::string& key, const std::string& value) {
  if (key == "Folder") entry.folder = value == "+";
  if (key == "Attributes") entry.link = AttributesOfALink(value);
  if (key == "Size") entry.size = value;
  if (key == "CRC") entry.crc = value;
}

}  // namespace

std::vector<ArchiveEntry> ParseArchiveListing(std::istream& listing) {
  std::vector<ArchiveEntry> entries;
  std::string line;
  bool inEntries = false;
  while (std::getline(listing, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!inEntries) {
      inEntries = line == kEntriesStart;
      continue;
    }
    const std::size_t equals = line.find(" = ");
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    const std::string value = line.substr(equals + 3);
    if (key == "Path") {
      entries.push_back({value, false, "", ""});
      std::replace(entries.back().path.begin(), entries.back().path.end(), '\\', '/');
    } else if (!entries.empty()) {
      Assign(entries.back(), key, value);
    }
  }
  return entries;
}

std::vector<ArchiveEntry> EntriesMissingFrom(const std::vector<ArchiveEntry>& archive,
                                             const std::vector<ArchiveEntry>& wanted) {
  std::multimap<std::string, const ArchiveEntry*> byPath;
  for (const ArchiveEntry& entry : archive) byPath.emplace(entry.path, &entry);
  std::vector<ArchiveEntry> missing;
  for (const ArchiveEntry& want : wanted) {
    const auto range = byPath.equal_range(want.path);
    // Every entry of that name must match: a reader may take any of them.
    bool held = range.first != range.second;
    for (auto it = range.first; it != range.second; ++it) {
      const ArchiveEntry& have = *it->second;
      held = held && have.folder == want.folder &&
             (want.folder || (have.size == want.size && have.crc == want.crc));
    }
    if (!held) missing.push_back(want);
  }
  return missing;
}
