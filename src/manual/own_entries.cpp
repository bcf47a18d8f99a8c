#include "manual/own_entries.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "manual/manual_paths.h"
#include "platform/command.h"
#include "platform/resources.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

namespace {

constexpr unsigned kScratchMoments = AT_INSTALL_START | AFTER_FAILURE | AFTER_SUCCESS | AT_REPAIR;
// The copies of the package, and the log, are made by steps that clean up
// after themselves; only a killed run leaves them.
constexpr unsigned kLeftoverMoments = AT_INSTALL_START | AT_REPAIR;
constexpr unsigned kBoth = INSTALL | RESTORE;

std::vector<OwnEntry> MakeTable() {
  std::vector<OwnEntry> rows = {
      {ArchiverPath(), OwnMark::RESOURCE_BYTES, ARCHIVER_ID, kScratchMoments, OwnGuard::NONE, kBoth,
       ArchiverNotOurs},
  };
  // The archiver's library is the archiver's as much as the program is: a
  // player's 7z.dll is refused alike.
  if (platform::kCarriesArchiverLibrary)
    rows.push_back({ArchiverLibraryPath(), OwnMark::RESOURCE_BYTES, ARCHIVER_LIBRARY_ID, kScratchMoments,
                    OwnGuard::NONE, kBoth, ArchiverNotOurs});
  const std::vector<OwnEntry> rest = {
      {BookArchivePath(), OwnMark::BOOK_BYTES, 0, kScratchMoments, OwnGuard::NONE, INSTALL,
       BookArchiveNotOurs},
      {LogFilePath(), OwnMark::PLAIN_FILE, 0, kLeftoverMoments, OwnGuard::NONE, kBoth, OwnNameTaken},
      {TempFolderPath(), OwnMark::MARKED_FOLDER, 0, kScratchMoments, OwnGuard::NONE, INSTALL,
       TempFolderNotOurs},
      // The archiver's new package, left when an add was cut off.
      {ArchiverTempPackagePath(), OwnMark::PLAIN_FILE, 0, kScratchMoments, OwnGuard::PACKAGE_PRESENT, kBoth,
       OwnNameTaken},
      {ManualBackupPartPath(), OwnMark::PLAIN_FILE, 0, kLeftoverMoments, OwnGuard::NONE, kBoth, OwnNameTaken},
      {ManualUndoCopyPath(), OwnMark::PLAIN_FILE, 0, kLeftoverMoments, OwnGuard::NONE, kBoth, OwnNameTaken},
      // Set aside for the player to look at: never removed, and a backup is
      // set aside only onto a name that is free or ours.
      {ManualBrokenBackupPath(), OwnMark::PLAIN_FILE, 0, 0, OwnGuard::NONE, 0, OwnNameTaken},
      {JournalPartPath(), OwnMark::PLAIN_FILE, 0, AT_JOURNAL_END, OwnGuard::NONE, kBoth, OwnNameTaken},
      {JournalPath(), OwnMark::PLAIN_FILE, 0, AT_JOURNAL_END, OwnGuard::NONE, kBoth, OwnNameTaken},
  };
  rows.insert(rows.end(), rest.begin(), rest.end());
  return rows;
}

bool GuardHolds(const GameFolder& game, OwnGuard guard) {
  switch (guard) {
    case OwnGuard::PACKAGE_PRESENT:
      return KindOf(game.At(ManualPackagePath())) == EntryKind::FILE;
    case OwnGuard::NONE:
      break;
  }
  return true;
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

// Every removal goes to the disk, whether the entry is there or not, so
// that a test's disk sees each one the install asks for.
void RemoveEntry(const GameFolder& game, const OwnEntry& row, ErrorCode failure) {
  OrRaise(failure, [&] {
    if (row.mark == OwnMark::MARKED_FOLDER)
      RemoveTree(*game.disk, game.At(row.path));
    else
      game.disk->Remove(game.At(row.path));
  });
}

}  // namespace

const std::vector<OwnEntry>& OwnEntries() {
  static const std::vector<OwnEntry> kTable = MakeTable();
  return kTable;
}

const OwnEntry& OwnEntryOf(const fs::path& path) {
  for (const OwnEntry& row : OwnEntries())
    if (row.path == path) return row;
  // A name without a row is a fault of the program itself, found by the
  // first test that removes it.
  throw std::logic_error("no row for " + path.u8string());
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

void RemoveOwnEntries(const GameFolder& game, OwnMoment moment) {
  for (const OwnEntry& row : OwnEntries())
    if ((row.removedAt & moment) != 0 && GuardHolds(game, row.guard))
      RemoveEntry(game, row, FileDeleteFailed);
}

void RemoveOwnEntry(const GameFolder& game, const fs::path& path, ErrorCode failure) {
  const OwnEntry& row = OwnEntryOf(path);
  if (GuardHolds(game, row.guard)) RemoveEntry(game, row, failure);
}

void RemoveOurLeftovers(const GameFolder& game) {
  for (const OwnEntry& row : OwnEntries()) {
    if ((row.removedAt & AT_REPAIR) == 0 || !EntryExists(game.At(row.path)) || !GuardHolds(game, row.guard))
      continue;
    const std::wstring shown = fs::path(row.path).make_preferred().wstring();
    if (!IsOurs(game, row)) {
      game.console->Show(kLeftoverNotOurs + shown + kLeftoverNotOursWhy);
      continue;
    }
    try {
      RemoveTree(*game.disk, game.At(row.path));
    } catch (const fs::filesystem_error&) {
      game.console->Show(kLeftoverNotRemoved + shown + kLeftoverRemoveByHand);
    }
  }
}

void MakeScratchFolder(const GameFolder& game) {
  OrRaise(FileReleaseFailed, [&] {
    game.disk->MakeFolder(game.At(TempFolderPath()));
    // The marker is empty: only its name counts.
    static const std::uint8_t kNothing = 0;
    game.disk->WriteNewFile(game.At(ScratchMarkerPath()), &kNothing, 0);
  });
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

void ReleaseArchiverFilesAlone(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) RefuseIfNotOurs(game, OwnEntryOf(file.path));
  RemoveArchiverFiles(game);
  ReleaseArchiverFiles(game);
}

void RemoveArchiverFiles(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) RemoveEntry(game, OwnEntryOf(file.path), FileDeleteFailed);
}

void RemoveArchiverFilesQuietly(const GameFolder& game) {
  try {
    RemoveArchiverFiles(game);
  } catch (const errortype&) {
    // The failure on the way here is the one to report; an archiver left
    // behind is ours by its bytes, and the next run removes it.
  }
}

// Not std::filesystem::remove_all: on Windows it tries a folder again
// whenever the folder is still not empty after its entries were deleted (as
// when a deletion is only pending), and never returns.
// An archive's entries may lie deeper than Windows' plain path limit: such
// a path is taken in its long form.  A scratch folder's marker goes last, so
// that a removal cut short leaves a folder still known as the installer's.
void RemoveTree(platform::Disk& disk, const fs::path& path) {
  const fs::path reachable = platform::ReachablePath(path);
  const EntryKind kind = KindOf(reachable);
  if (kind == EntryKind::MISSING) return;
  if (kind == EntryKind::FOLDER) {
    std::vector<fs::path> entries = platform::FolderEntries(reachable);
    const fs::path marker = ScratchMarkerPath().filename();
    std::stable_partition(entries.begin(), entries.end(),
                          [&](const fs::path& entry) { return entry.filename() != marker; });
    for (const fs::path& entry : entries) RemoveTree(disk, entry);
  }
  disk.Remove(reachable);
}
