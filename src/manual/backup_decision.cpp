#include "manual/backup_decision.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>

namespace {

bool IsAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A name as the Windows archiver compares names: ASCII case aside, and a
// folder without its trailing "/".
std::string Key(std::string name) {
  while (!name.empty() && name.back() == '/') name.pop_back();
  for (char& c : name)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return name;
}

struct Content {
  bool folder = false;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  bool operator==(const Content& other) const {
    return folder == other.folder && (folder || (size == other.size && crc == other.crc));
  }
  bool operator<(const Content& other) const {
    return std::tie(folder, size, crc) < std::tie(other.folder, other.size, other.crc);
  }
};

Content ContentOf(const ZipDirectoryEntry& entry) { return {entry.folder, entry.size, entry.crc}; }

std::map<std::string, Content> ByKey(const ZipDirectory& archive) {
  std::map<std::string, Content> entries;
  for (const ZipDirectoryEntry& entry : archive.entries) entries[Key(entry.name)] = ContentOf(entry);
  return entries;
}

}  // namespace

bool HoldsAFileOfTheBook(const ZipDirectory& package, const ZipDirectory& book) {
  const std::map<std::string, Content> inPackage = ByKey(package);
  std::set<Content> contents;
  for (const auto& [key, content] : inPackage) contents.insert(content);
  for (const ZipDirectoryEntry& entry : book.entries) {
    if (entry.folder) continue;
    const bool nameKept = entry.utf8 || IsAscii(entry.name);
    const auto held = inPackage.find(Key(entry.name));
    if (nameKept ? held != inPackage.end() && held->second == ContentOf(entry)
                 : contents.count(ContentOf(entry)))
      return true;
  }
  return false;
}

bool DiffersOnlyAtBookNames(const ZipDirectory& package, const ZipDirectory& backup,
                            const ZipDirectory& book) {
  std::set<std::string> bookNames;
  std::set<Content> codePageFiles;
  for (const ZipDirectoryEntry& entry : book.entries) {
    if (!entry.folder && !entry.utf8 && !IsAscii(entry.name)) codePageFiles.insert(ContentOf(entry));
    std::string key = Key(entry.name);
    for (;;) {
      bookNames.insert(key);
      const std::size_t slash = key.rfind('/');
      if (slash == std::string::npos) break;
      key.resize(slash);
    }
  }
  const std::map<std::string, Content> inPackage = ByKey(package);
  const std::map<std::string, Content> inBackup = ByKey(backup);
  const auto changedByBook = [&](const std::string& key, const Content* packageSide) {
    return bookNames.count(key) != 0 || (packageSide && codePageFiles.count(*packageSide) != 0);
  };
  for (const auto& [key, content] : inPackage) {
    const auto other = inBackup.find(key);
    if ((other == inBackup.end() || !(other->second == content)) && !changedByBook(key, &content))
      return false;
  }
  for (const auto& [key, content] : inBackup)
    if (inPackage.count(key) == 0 && !changedByBook(key, nullptr)) return false;
  return true;
}

BackupPlan DecideBackup(const BackupFacts& facts) {
  if (!facts.backupPresent) return BackupPlan::MAKE;
  if (facts.backupIsPackage) return BackupPlan::KEEP;
  // The English package as shipped is the best backup there is, unless the
  // backup already holds just that.
  if (facts.packageIsShippedEnglish)
    return facts.backup.read && facts.package.read &&
                   DiffersOnlyAtBookNames(facts.package, facts.backup, ZipDirectory{})
               ? BackupPlan::KEEP
               : BackupPlan::RENEW;
  if (!facts.backup.read) return BackupPlan::REFUSE_BACKUP_NOT_WHOLE;
  // A package that cannot be read fails the add, before anything changes.
  if (!facts.package.read) return BackupPlan::KEEP;
  // This very book's files in the package make it our own result, over
  // whatever the game had: never saved as English.
  if (HoldsAFileOfTheBook(facts.package, facts.book)) return BackupPlan::KEEP;
  return DiffersOnlyAtBookNames(facts.package, facts.backup, facts.book) ? BackupPlan::KEEP
                                                                         : BackupPlan::RENEW;
}
