#include "manual/scratch_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "core/test_mode.h"
#include "manual/manual_paths.h"
#include "platform/command.h"
#include "platform/resources.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

std::vector<ArchiverFile> ArchiverFiles() {
  std::vector<ArchiverFile> files = {{ArchiverPath(), ARCHIVER_ID}};
  if (platform::kCarriesArchiverLibrary) files.push_back({ArchiverLibraryPath(), ARCHIVER_LIBRARY_ID});
  return files;
}

bool EntryExists(const fs::path& path) { return KindOf(path) != EntryKind::MISSING; }

bool IsOurScratchFolder(const fs::path& folder) {
  return KindOf(folder) == EntryKind::FOLDER &&
         KindOf(folder / ScratchMarkerPath().filename()) == EntryKind::FILE;
}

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

namespace {

// Whether each entry is ours.

bool IsOurResource(const fs::path& path, std::uint16_t id) {
  const EmbeddedResource resource(id);
  return HoldsPrefixOf(path, resource.data(), resource.size());
}

// In test mode book.zip is copied from the test folder, so a copy of that
// file is ours as well.
bool IsOurBookArchive(const GameFolder& game) {
  // The tester's own file, reached through a link or a second name, is no
  // copy of ours whatever it holds: deleting it would delete their only one.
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

// The archiver's library is the archiver's as much as the program is: a
// player's 7z.dll is refused alike.
void RefuseArchiverNotOurs(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) {
    const fs::path path = game.At(file.path);
    if (EntryExists(path) && !IsOurResource(path, file.resource)) throw errortype{ArchiverNotOurs};
  }
}

// The installer's own names, other than the scratch entries.
std::vector<fs::path> OwnNames() {
  return {LogFilePath(),          JournalPath(),       JournalPartPath(), ArchiverTempPackagePath(),
          ManualBackupPartPath(), ManualUndoCopyPath()};
}

// Writing them out.

void ReleaseResource(const GameFolder& game, std::uint16_t id, const fs::path& path) {
  const EmbeddedResource resource(id);
  try {
    game.disk->WriteNewFile(game.At(path), resource.data(), resource.size());
  } catch (const fs::filesystem_error& failure) {
    throw FileError(FileReleaseFailed, failure);
  }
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
    return;
  } catch (const fs::filesystem_error& failure) {
    std::error_code error;
    const bool missing = !fs::is_regular_file(game.At(TestBookArchivePath()), error);
    RemoveScratchFiles(game, false);
    if (missing) AbortOnMissingTestFile(*game.console, layout::kTestBookArchive);
    throw FileError(FileReleaseFailed, failure);
  }
}

// Removing them.

void RemoveOrFail(const GameFolder& game, const fs::path& path) {
  try {
    game.disk->Remove(game.At(path));
  } catch (const fs::filesystem_error& failure) {
    throw FileError(FileDeleteFailed, failure);
  }
}

}  // namespace

void RefuseOwnNamesTaken(const GameFolder& game) {
  for (const fs::path& name : OwnNames()) {
    const EntryKind kind = KindOf(game.At(name));
    if (kind != EntryKind::MISSING && kind != EntryKind::FILE) throw errortype{OwnNameTaken};
  }
}

void RefuseEntriesNotOurs(const GameFolder& game) {
  RefuseOwnNamesTaken(game);
  RefuseArchiverNotOurs(game);
  if (EntryExists(game.At(BookArchivePath())) && !IsOurBookArchive(game)) throw errortype{BookArchiveNotOurs};
  const fs::path temp = game.At(TempFolderPath());
  if (EntryExists(temp) && !IsOurScratchFolder(temp)) throw errortype{TempFolderNotOurs};
}

void MakeScratchFolder(const GameFolder& game) {
  try {
    game.disk->MakeFolder(game.At(TempFolderPath()));
    // The marker is empty: only its name counts.
    static const std::uint8_t kNothing = 0;
    game.disk->WriteNewFile(game.At(ScratchMarkerPath()), &kNothing, 0);
  } catch (const fs::filesystem_error& failure) {
    throw FileError(FileReleaseFailed, failure);
  }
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

void RemoveScratchFiles(const GameFolder& game, bool leftovers) {
  RemoveArchiverFiles(game);
  RemoveOrFail(game, BookArchivePath());
  if (leftovers) RemoveOrFail(game, LogFilePath());
  try {
    RemoveTree(*game.disk, game.At(TempFolderPath()));
  } catch (const fs::filesystem_error& failure) {
    throw FileError(FileDeleteFailed, failure);
  }
  if (KindOf(game.At(ManualPackagePath())) == EntryKind::FILE) RemoveOrFail(game, ArchiverTempPackagePath());
  if (leftovers) {
    RemoveOrFail(game, ManualBackupPartPath());
    RemoveOrFail(game, ManualUndoCopyPath());
  }
}

void ReleaseArchiverFilesAlone(const GameFolder& game) {
  RefuseArchiverNotOurs(game);
  RemoveArchiverFiles(game);
  ReleaseArchiverFiles(game);
}

void RemoveArchiverFiles(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) RemoveOrFail(game, file.path);
}

void RemoveOurLeftovers(const GameFolder& game) {
  GameFolder asNow = game;
  asNow.testMode = IsTestMode(game.root);
  struct Leftover {
    fs::path path;
    bool ours;
  };
  std::vector<Leftover> leftovers;
  const auto present = [&](const fs::path& path) { return EntryExists(game.At(path)); };
  for (const ArchiverFile& file : ArchiverFiles())
    if (present(file.path))
      leftovers.push_back({file.path, IsOurResource(game.At(file.path), file.resource)});
  if (present(BookArchivePath())) leftovers.push_back({BookArchivePath(), IsOurBookArchive(asNow)});
  if (present(TempFolderPath()))
    leftovers.push_back({TempFolderPath(), IsOurScratchFolder(game.At(TempFolderPath()))});
  std::vector<fs::path> ownNames = {LogFilePath(), ManualBackupPartPath(), ManualUndoCopyPath()};
  // The archiver's new package, left when an add was cut off; while
  // package.nw is missing it may be the only whole copy, and stays.
  if (KindOf(game.At(ManualPackagePath())) == EntryKind::FILE) ownNames.push_back(ArchiverTempPackagePath());
  for (const fs::path& name : ownNames)
    if (present(name)) leftovers.push_back({name, KindOf(game.At(name)) == EntryKind::FILE});

  for (const Leftover& leftover : leftovers) {
    const std::wstring shown = fs::path(leftover.path).make_preferred().wstring();
    if (!leftover.ours) {
      game.console->Show(kLeftoverNotOurs + shown + kLeftoverNotOursWhy);
      continue;
    }
    try {
      RemoveTree(*game.disk, game.At(leftover.path));
    } catch (const fs::filesystem_error&) {
      game.console->Show(kLeftoverNotRemoved + shown + kLeftoverRemoveByHand);
    }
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
