#include "manual/own_entries.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "manual/manual_paths.h"
#include "manual/zip_directory.h"
#include "platform/command.h"
#include "platform/resources.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

namespace {

constexpr unsigned kScratchMoments = AT_INSTALL_START | AFTER_FAILURE | AFTER_SUCCESS | AT_REPAIR;
// The log stays after an install, for the player to read; the next install
// or a repair removes it.
constexpr unsigned kLeftoverMoments = AT_INSTALL_START | AT_REPAIR;
constexpr unsigned kBoth = INSTALL | RESTORE;

std::vector<OwnEntry> MakeTable() {
  std::vector<OwnEntry> rows = {
      {ArchiverPath(), OwnMark::RESOURCE_BYTES, ARCHIVER_ID, kScratchMoments, OwnGuard::NONE, INSTALL,
       ArchiverNotOurs},
  };
  // The archiver's library is the archiver's as much as the program is: a
  // player's 7z.dll is refused alike.
  if (platform::kCarriesArchiverLibrary)
    rows.push_back({ArchiverLibraryPath(), OwnMark::RESOURCE_BYTES, ARCHIVER_LIBRARY_ID, kScratchMoments,
                    OwnGuard::NONE, INSTALL, ArchiverNotOurs});
  const std::vector<OwnEntry> rest = {
      {BookArchivePath(), OwnMark::BOOK_BYTES, 0, kScratchMoments, OwnGuard::NONE, INSTALL,
       BookArchiveNotOurs},
      {LogFilePath(), OwnMark::PLAIN_FILE, 0, kLeftoverMoments, OwnGuard::NONE, kBoth, OwnNameTaken},
      {TempFolderPath(), OwnMark::MARKED_FOLDER, 0, kScratchMoments, OwnGuard::NONE, INSTALL,
       TempFolderNotOurs},
      // The archiver's result, and the package's second name on its way to
      // the backup: on a drive without second names each may be the only
      // copy of a package while package.nw is missing, until the journal's
      // placing is finished.
      {ManualNewPackagePath(), OwnMark::PLAIN_FILE, 0, kScratchMoments, OwnGuard::PACKAGE_PRESENT, kBoth,
       OwnNameTaken},
      {ManualBackupPartPath(), OwnMark::PLAIN_FILE, 0, kScratchMoments, OwnGuard::PACKAGE_PRESENT, kBoth,
       OwnNameTaken},
      // Set aside for the player to look at: never removed, and onto a name
      // that is free.
      {JournalSetAsidePath(), OwnMark::SET_ASIDE, 0, 0, OwnGuard::NONE, 0, OwnNameTaken},
      {JournalPartPath(), OwnMark::PLAIN_FILE, 0, AT_JOURNAL_END, OwnGuard::NONE, kBoth, OwnNameTaken},
      {JournalPath(), OwnMark::PLAIN_FILE, 0, AT_JOURNAL_END, OwnGuard::NONE, kBoth, OwnNameTaken},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

// Numbered names of a set-aside file: name, name.2 ... name.99.
constexpr int kSetAsideNames = 99;

fs::path NumberedName(const fs::path& path, int number) {
  if (number == 1) return path;
  fs::path numbered = path;
  numbered += "." + std::to_string(number);
  return numbered;
}

bool IsOurResource(const fs::path& path, std::uint16_t id) {
  const EmbeddedResource resource(id);
  return HoldsPrefixOf(path, resource.data(), resource.size());
}

// In test mode book.zip is copied from the test folder, so a copy of that
// file is ours as well.
bool IsOurBookArchive(const GameFolder& game) {
  std::error_code same;
  if (game.testMode && fs::equivalent(game.At(TestBookArchivePath()), game.At(BookArchivePath()), same))
    return false;
  if (IsOurResource(game.At(BookArchivePath()), MANUAL_ARCHIVE_ID)) return true;
  if (!game.testMode) return false;
  std::ifstream test(game.At(TestBookArchivePath()), std::ios::binary);
  if (!test) return false;
  const std::string bytes((std::istreambuf_iterator<char>(test)), std::istreambuf_iterator<char>());
  return HoldsPrefixOf(game.At(BookArchivePath()), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                       bytes.size());
}

bool IsOurScratchFolder(const fs::path& folder) {
  return KindOf(folder) == EntryKind::FOLDER &&
         KindOf(folder / ScratchMarkerPath().filename()) == EntryKind::FILE;
}

// Why the entry of `row`'s name is not ours, for the log.
std::string NotOursReason(const GameFolder& game, const OwnEntry& row) {
  switch (KindOf(game.At(row.path))) {
    case EntryKind::LINK:
      return "is a symbolic link; the installer follows none and keeps it";
    case EntryKind::OTHER:
      return "is a device, a pipe or a socket, not the installer's; it is kept";
    case EntryKind::FOLDER:
      if (row.mark == OwnMark::MARKED_FOLDER)
        return "is a folder without the installer's marker " + ScratchMarkerPath().filename().u8string() +
               "; it is kept";
      return "is a folder, not the installer's file; it is kept";
    case EntryKind::FILE:
      if (row.mark == OwnMark::MARKED_FOLDER) return "is a file, not the installer's folder; it is kept";
      return "holds bytes that the installer did not write; it is kept";
    case EntryKind::MISSING:
      break;
  }
  return "cannot be looked at; it is kept";
}

// The row's refusal, naming the entry, where its name holds one not ours.
void RefuseIfNotOurs(const GameFolder& game, const OwnEntry& row) {
  if (EntryExists(game.At(row.path)) && !IsOurs(game, row))
    throw errortype{row.notOurs, game.At(row.path), NotOursReason(game, row)};
}

// Writing them out.

void ReleaseResource(const GameFolder& game, std::uint16_t id, const fs::path& path) {
  const EmbeddedResource resource(id);
  OrRaise(FileReleaseFailed,
          [&] { game.disk->WriteNewFile(game.At(path), resource.data(), resource.size()); });
}

void ReleaseArchiverFiles(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) ReleaseResource(game, file.resource, file.path);
}

// Test mode: book.zip is a copy of the test folder's.  A test folder without
// it is the tester's to mend, as a missing English.csv is: said by name, and
// no scratch file stays.
void CopyTestBookArchive(const GameFolder& game) {
  try {
    game.disk->CopyToNewFile(game.At(TestBookArchivePath()), game.At(BookArchivePath()));
  } catch (const fs::filesystem_error& failure) {
    std::error_code error;
    const bool missing = !fs::is_regular_file(game.At(TestBookArchivePath()), error);
    RemoveOwnEntries(game, AFTER_FAILURE);
    if (missing) AbortOnMissingTestFile(*game.console, layout::kTestBookArchive);
    throw FileError(FileReleaseFailed, failure);
  }
}

// What RemovalOf decides from, gathered from the game folder: whether the
// entry is ours is asked only where the decision needs it (reading a
// resource's bytes costs a read of the file).
EntryFacts GatherEntryFacts(const GameFolder& game, const OwnEntry& row, OwnMoment moment) {
  EntryFacts facts;
  facts.exists = EntryExists(game.At(row.path));
  facts.packagePresent = KindOf(game.At(ManualPackagePath())) == EntryKind::FILE;
  if (facts.exists && (moment == AT_REPAIR || row.mark == OwnMark::MARKED_FOLDER))
    facts.ours = IsOurs(game, row);
  return facts;
}

// Carries out `removal` of `row`'s entry; raises std::filesystem::filesystem_error,
// or errortype TempFolderNotOurs where temp holds files not unpacked by us.
void ApplyRemoval(const GameFolder& game, const OwnEntry& row, Removal removal) {
  switch (removal) {
    case Removal::REMOVE:
      // By its way down from the game folder: a linked TechnicalManual is
      // no way to a file of ours.
      game.disk->RemoveBelow(game.root, row.path);
      return;
    case Removal::REMOVE_TREE:
      RemoveTree(*game.disk, game.At(row.path));
      return;
    case Removal::REMOVE_UNPACKED:
      if (!RemoveUnpackedFiles(game))
        throw errortype{TempFolderNotOurs, game.At(row.path),
                        "holds files that the installer did not unpack; they are kept"};
      return;
    case Removal::NONE:
    case Removal::KEEP_NOT_OURS:
      return;
  }
}

void RemoveAt(const GameFolder& game, const OwnEntry& row, OwnMoment moment, ErrorCode failure) {
  const Removal removal = RemovalOf(row, moment, GatherEntryFacts(game, row, moment));
  OrRaise(failure, [&] { ApplyRemoval(game, row, removal); });
}

// The names that an install unpacked into temp, each relative to temp, as
// the marker lists them: one a line after its first line.  A marker without
// that first line was left by an earlier version, which unpacked the pack's
// own book.
const char kMarkerHeader[] = "orvel-scratch 2";
// A list longer than any book's is no list of ours.
constexpr std::uintmax_t kMarkerBound = 4u << 20;

std::vector<std::string> BookEntryNames(const ZipDirectory& book) {
  std::vector<std::string> names;
  for (const ZipDirectoryEntry& entry : book.entries)
    if (!entry.link && entry.name.find_first_of("\r\n") == std::string::npos) names.push_back(entry.name);
  return names;
}

std::vector<std::string> ListedNames(const GameFolder& game) {
  const fs::path marker = game.At(ScratchMarkerPath());
  std::error_code error;
  const std::uintmax_t size = fs::file_size(marker, error);
  std::string text;
  if (!error && size <= kMarkerBound) {
    std::ifstream file(marker, std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const std::string header = std::string(kMarkerHeader) + "\n";
  if (text.compare(0, header.size(), header) != 0) {
    const EmbeddedResource book(MANUAL_ARCHIVE_ID);
    return BookEntryNames(ReadZipDirectory(book.data(), book.size()));
  }
  std::vector<std::string> names;
  std::size_t at = header.size();
  while (at < text.size()) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    names.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  return names;
}

// A listed name as a path below temp; empty for one that would lead out of
// it (a "..", a root, a drive) or names nothing.
fs::path BelowTemp(const std::string& name) {
  if (name.empty() || name.find(':') != std::string::npos) return {};
  fs::path relative;
  try {
    relative = fs::u8path(name).lexically_normal();
  } catch (const std::exception&) {
    return {};  // not UTF-8 (an old tool's code page): unpacked under another name, if at all
  }
  if (relative.empty() || relative.has_root_name() || relative.has_root_directory()) return {};
  for (const fs::path& part : relative)
    if (part == "..") return {};
  return relative;
}

}  // namespace

const std::vector<OwnEntry>& OwnEntries() {
  static const std::vector<OwnEntry> kTable = MakeTable();
  return kTable;
}

const OwnEntry& OwnEntryOf(const fs::path& path) {
  for (const OwnEntry& row : OwnEntries()) {
    if (row.path == path) return row;
    if (row.mark == OwnMark::SET_ASIDE)
      for (int number = 2; number <= kSetAsideNames; ++number)
        if (NumberedName(row.path, number) == path) return row;
  }
  // A name without a row is a fault of the program itself, found by the
  // first test that removes it.
  throw std::logic_error("no row for " + path.u8string());
}

fs::path SetAsideName(const GameFolder& game, const fs::path& path) {
  for (int number = 1; number <= kSetAsideNames; ++number) {
    const fs::path name = NumberedName(OwnEntryOf(path).path, number);
    if (!EntryExists(game.At(name))) return name;
  }
  return {};
}

std::vector<ArchiverFile> ArchiverFiles() {
  std::vector<ArchiverFile> files;
  for (const OwnEntry& row : OwnEntries())
    if (row.mark == OwnMark::RESOURCE_BYTES) files.push_back({row.path, row.resource});
  return files;
}

bool EntryExists(const fs::path& path) { return KindOf(path) != EntryKind::MISSING; }

bool HoldsPrefixOf(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::error_code error;
  if (KindOf(path) != EntryKind::FILE) return false;
  const std::uintmax_t length = fs::file_size(path, error);
  if (error || length > size) return false;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  std::size_t offset = 0;
  while (file && offset < length) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(file.gcount());
    if (got > length - offset || std::memcmp(buffer.data(), data + offset, got) != 0) return false;
    offset += got;
  }
  return offset == length;
}

bool IsOurs(const GameFolder& game, const OwnEntry& row) {
  const fs::path path = game.At(row.path);
  switch (row.mark) {
    case OwnMark::RESOURCE_BYTES:
      return IsOurResource(path, row.resource);
    case OwnMark::BOOK_BYTES:
      return IsOurBookArchive(game);
    case OwnMark::MARKED_FOLDER:
      return IsOurScratchFolder(path);
    case OwnMark::PLAIN_FILE:
    case OwnMark::SET_ASIDE:
      return KindOf(path) == EntryKind::FILE;
  }
  return false;
}

bool IsFreeOrOurs(const GameFolder& game, const fs::path& path) {
  return !EntryExists(game.At(path)) || IsOurs(game, OwnEntryOf(path));
}

void RefuseEntriesNotOurs(const GameFolder& game, OwnUser user) {
  for (const OwnEntry& row : OwnEntries())
    if ((row.refusedBy & user) != 0) RefuseIfNotOurs(game, row);
}

Removal RemovalOf(const OwnEntry& row, OwnMoment moment, const EntryFacts& facts) {
  if ((row.removedAt & moment) == 0 && moment != ONE_ENTRY) return Removal::NONE;
  if (row.guard == OwnGuard::PACKAGE_PRESENT && !facts.packagePresent) return Removal::NONE;
  // An install refused what was not ours before it wrote anything and has
  // held the folder since.  Its removals go to the disk whether the entry
  // is there or not, so that a test's disk sees each one it asks for.
  const bool afterOwnWrites = (moment & (AFTER_FAILURE | AFTER_SUCCESS | AT_JOURNAL_END | ONE_ENTRY)) != 0;
  if (moment == AT_REPAIR) {
    if (!facts.exists) return Removal::NONE;
    if (!facts.ours) return Removal::KEEP_NOT_OURS;
  }
  // An earlier run's temp loses only what it unpacked.
  if (!afterOwnWrites && row.mark == OwnMark::MARKED_FOLDER)
    return facts.exists && facts.ours ? Removal::REMOVE_UNPACKED : Removal::NONE;
  // A temp that this run made goes whole: the folder has been held since.
  return row.mark == OwnMark::MARKED_FOLDER ? Removal::REMOVE_TREE : Removal::REMOVE;
}

void RemoveOwnEntries(const GameFolder& game, OwnMoment moment) {
  for (const OwnEntry& row : OwnEntries())
    if ((row.removedAt & moment) != 0) RemoveAt(game, row, moment, FileDeleteFailed);
}

void RemoveOwnEntry(const GameFolder& game, const fs::path& path, ErrorCode failure) {
  RemoveAt(game, OwnEntryOf(path), ONE_ENTRY, failure);
}

void RemoveOurLeftovers(const GameFolder& game) {
  for (const OwnEntry& row : OwnEntries()) {
    const Removal removal = RemovalOf(row, AT_REPAIR, GatherEntryFacts(game, row, AT_REPAIR));
    const std::wstring shown = fs::path(row.path).make_preferred().wstring();
    if (removal == Removal::KEEP_NOT_OURS) {
      game.console->Show(kLeftoverNotOurs + shown + kLeftoverNotOursWhy);
      continue;
    }
    try {
      ApplyRemoval(game, row, removal);
    } catch (const errortype&) {
      game.console->Show(kScratchFolderKept);
    } catch (const fs::filesystem_error&) {
      game.console->Show(kLeftoverNotRemoved + shown + kLeftoverRemoveByHand);
    }
  }
}

void MakeScratchFolder(const GameFolder& game) {
  // A book that cannot be read is not unpacked at all: its list is empty.
  std::string list = std::string(kMarkerHeader) + "\n";
  for (const std::string& name : BookEntryNames(ReadZipDirectory(game.At(BookArchivePath()))))
    list += name + "\n";
  OrRaise(FileReleaseFailed, [&] {
    game.disk->MakeFolder(game.At(TempFolderPath()));
    game.disk->WriteNewFile(game.At(ScratchMarkerPath()), reinterpret_cast<const std::uint8_t*>(list.data()),
                            list.size());
  });
}

bool RemoveUnpackedFiles(const GameFolder& game) {
  const fs::path temp = game.At(TempFolderPath());
  // Each listed file, then every folder on the way to one, deepest first,
  // where nothing else is left in it.  A listed name reached through a link
  // is not what was unpacked: it stays, and so does the link, and with it
  // temp.
  std::set<fs::path> folders;
  for (const std::string& name : ListedNames(game)) {
    const fs::path relative = BelowTemp(name);
    if (relative.empty()) continue;
    for (fs::path up = relative.parent_path(); !up.empty(); up = up.parent_path()) folders.insert(up);
    const fs::path below = TempFolderPath() / relative;
    const EntryKind kind = platform::KindBelow(game.root, below);
    if (kind == EntryKind::FOLDER) {
      folders.insert(relative);
    } else if (kind == EntryKind::FILE) {
      game.disk->RemoveBelow(game.root, below);
      // Wine reports a deletion that the system then refuses (in a folder
      // that may not change) as done: a listed file still there is one that
      // could not be removed, not the player's.
      const fs::path path = platform::ReachablePath(temp / relative);
      if (EntryExists(path))
        throw fs::filesystem_error("cannot remove", path, std::make_error_code(std::errc::permission_denied));
    }
  }
  std::vector<fs::path> deepestFirst(folders.begin(), folders.end());
  std::sort(deepestFirst.begin(), deepestFirst.end(), [](const fs::path& a, const fs::path& b) {
    return std::distance(a.begin(), a.end()) > std::distance(b.begin(), b.end());
  });
  for (const fs::path& relative : deepestFirst) {
    const fs::path below = TempFolderPath() / relative;
    if (platform::KindBelow(game.root, below) == EntryKind::FOLDER &&
        platform::FolderEntries(platform::ReachablePath(temp / relative)).empty())
      game.disk->RemoveBelow(game.root, below);
  }
  const bool onlyTheMarker = platform::FolderEntries(platform::ReachablePath(temp)).size() == 1;
  game.disk->RemoveBelow(game.root, ScratchMarkerPath());
  if (!onlyTheMarker) return false;
  game.disk->RemoveBelow(game.root, TempFolderPath());
  return true;
}

void ReleaseScratchFiles(const GameFolder& game) {
  // Without the archiver the translated files are not written at all.
  ReleaseArchiverFiles(game);
  if (game.testMode)
    CopyTestBookArchive(game);
  else
    ReleaseResource(game, MANUAL_ARCHIVE_ID, BookArchivePath());
  MakeScratchFolder(game);
}

namespace {

// RemoveTree's walk, from the folder that holds the tree: each entry is
// looked at and removed by its way from there, through no link.
void RemoveTreeBelow(platform::Disk& disk, const fs::path& root, const fs::path& relative) {
  const EntryKind kind = platform::KindBelow(root, relative);
  if (kind == EntryKind::MISSING) return;
  if (kind == EntryKind::FOLDER) {
    std::vector<fs::path> entries = platform::FolderEntries(platform::ReachablePath(root / relative));
    const fs::path marker = ScratchMarkerPath().filename();
    std::stable_partition(entries.begin(), entries.end(),
                          [&](const fs::path& entry) { return entry.filename() != marker; });
    for (const fs::path& entry : entries) RemoveTreeBelow(disk, root, relative / entry.filename());
  }
  disk.RemoveBelow(root, relative);
}

}  // namespace

// Not std::filesystem::remove_all: on Windows it tries a folder again
// whenever the folder is still not empty after its entries were deleted (as
// when a deletion is only pending), and never returns.
// An archive's entries may lie deeper than Windows' plain path limit: such
// a path is taken in its long form.  A scratch folder's marker goes last, so
// that a removal cut short leaves a folder still known as the installer's.
void RemoveTree(platform::Disk& disk, const fs::path& path) {
  RemoveTreeBelow(disk, path.parent_path(), path.filename());
}
