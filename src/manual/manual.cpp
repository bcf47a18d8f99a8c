#include "manual/manual.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/errors.h"
#include "manual/add_result_check.h"
#include "manual/archive_commands.h"
#include "manual/archiver_run.h"
#include "manual/book_files_held.h"
#include "manual/install_log.h"
#include "manual/manual_paths.h"
#include "manual/own_entries.h"
#include "manual/zip_directory.h"
#include "platform/command.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";

namespace {

bool IsFile(const GameFolder& game, const fs::path& path) { return KindOf(game.At(path)) == EntryKind::FILE; }

// ---- The journal ----------------------------------------------------------
// Its steps.  Only one needs undoing: while package.nw is being changed, the
// way back is the backup.  Before and after that, the journal only says
// that the scratch entries are the installer's own.

const char kJournalScratch[] = "scratch\n";
const char kJournalAdding[] = "adding\n";

// Replaces the journal in one step with `step`.  The step that guards
// package.nw is on the disk before the add begins.  The others are not
// flushed: a crash that loses one loses nothing, since the scratch entries
// are known as ours by their own marks as well, and a journal still saying
// "adding" after a verified add only costs the player that install.
// FileReleaseFailed when it cannot be written.
void WriteJournal(const GameFolder& game, const char* step) {
  const fs::path part = game.At(JournalPartPath());
  RemoveOwnEntry(game, JournalPartPath());
  OrRaise(FileReleaseFailed, [&] {
    game.disk->WriteNewFile(part, reinterpret_cast<const std::uint8_t*>(step),
                            std::char_traits<char>::length(step));
    if (std::string_view(step) == kJournalAdding) game.disk->FlushToDisk(part);
    game.disk->RenameOver(part, game.At(JournalPath()));
  });
}

// The journal's step; empty when there is no journal of ours (a link or a
// folder of its name is somebody else's, and an install refuses it).  A
// journal that cannot be read may say that package.nw is half changed:
// GameFileAccessFailed, naming it, rather than a run that takes it for none.
std::string ReadJournal(const GameFolder& game) {
  const fs::path journal = game.At(JournalPath());
  if (!IsFile(game, JournalPath())) return {};
  errno = 0;
  std::ifstream file(journal, std::ios::binary);
  std::string step((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (!file.is_open() || file.bad())
    throw FileError(GameFileAccessFailed, journal, platform::LastStreamError());
  return step;
}

void RemoveJournal(const GameFolder& game) { RemoveOwnEntries(game, AT_JOURNAL_END); }

// ---- The game folder ------------------------------------------------------

// The command interpreter finds the archiver in the game folder by a path
// that must fit its limit (cmd.exe's plain path): deeper, every archiver
// run fails as if there were no archiver, an unpacking as a failed one and
// a backup's test as a damaged backup.  Refused before anything changes,
// with what the player can do about it.
void RefuseFolderTooDeep(const GameFolder& game) {
  std::error_code error;
  const fs::path folder = game.root.empty() ? fs::current_path(error) : fs::absolute(game.root, error);
  const std::size_t longest = platform::LongestWorkingFolder(CommandPath(ArchiverPath()));
  if (!error && folder.native().size() > longest)
    throw errortype{GameFolderTooDeep, folder,
                    fmt::format("its path is {} characters long; the archiver runs in a folder of at most {}",
                                folder.native().size(), longest)};
}

// ---- Unpacking the book ---------------------------------------------------

// What stops book.zip from being unpacked, each said in the log: it cannot
// be read as a ZIP archive, it holds no entry, or an entry that the two
// programs' archivers would not unpack alike.  A link in it (a tester's
// book, say) would be unpacked as a link by Linux's archiver, and the add,
// or an entry after it, would then go through the link to wherever it
// leads; Windows' archiver refuses every link.  An encrypted entry would
// have the archiver wait for a password.  A "\" in a name is a folder to
// Windows' archiver and part of a file's name to Linux's, and a name that
// leaves its folder is cut down differently by each.  So neither program
// unpacks such a book.
std::string WhyNotUnpacked(const ZipDirectoryEntry& entry) {
  const std::string& name = entry.name;
  if (entry.link) return fmt::format("the symbolic link {}; links are not unpacked", name);
  if (entry.Encrypted())
    return fmt::format("the encrypted entry {}; encrypted entries are not unpacked", name);
  const char* stored = entry.backslash ? " (stored with \\ between its parts)" : "";
  if (LeavesItsFolder(name))
    return fmt::format("{}{}, whose path leaves the folder it is unpacked in", name, stored);
  if (entry.backslash) return fmt::format("{}{}; a name must have / between its folders", name, stored);
  return {};
}

void RefuseBookNotFit(const GameFolder& game) {
  const std::string shown = CommandPath(BookArchivePath());
  const ZipDirectory book = ReadZipDirectory(game.At(BookArchivePath()));
  std::vector<std::string> problems;
  if (!book.read)
    problems.push_back(fmt::format("{} cannot be read as a ZIP archive: {}", shown, book.failure));
  if (book.read && book.entries.empty()) problems.push_back(shown + " holds no entry");
  for (const ZipDirectoryEntry& entry : book.entries) {
    const std::string why = WhyNotUnpacked(entry);
    if (!why.empty()) problems.push_back(shown + " holds " + why);
  }
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty())
    throw errortype{ExtractFailed, game.At(BookArchivePath()), "not unpacked, for the reasons above"};
}

// Unpacks book.zip into temp, once its directory shows that it may be.  Any
// sign of failure stops the install here, before package.nw is touched.
void ExtractBook(const GameFolder& game) {
  RefuseBookNotFit(game);
  RaiseIfFailed(
      RunArchiver(game, MakeExtractCommand(CommandPath(ArchiverPath()), CommandPath(BookArchivePath()),
                                           CommandPath(TempFolderPath()), CommandPath(LogFilePath()))),
      ExtractFailed, game.At(BookArchivePath()));
  CheckLogEmpty(game, ExtractFailed, game.At(BookArchivePath()));
}

// ---- The backup -----------------------------------------------------------

// Copies package.nw to the backup, replacing one that is there: under a
// temporary name first, so that a cut-short copy never carries the backup's
// name and an old backup stays until the new one is whole.  A package that
// is not whole would make a backup that no restore can use, and that every
// later install would keep: it is tested first, unless its digest has shown
// it to be the English package itself.
void CopyPackageToBackup(const GameFolder& game, bool englishByDigest) {
  if (!englishByDigest)
    RaiseIfFailed(TestArchive(game, ManualPackagePath(), CommandPath(LogFilePath()), true), PackageNotWhole,
                  game.At(ManualPackagePath()));
  const fs::path part = game.At(ManualBackupPartPath());
  OrRaise(BackupFailed, [&] {
    game.disk->CopyToNewFile(game.At(ManualPackagePath()), part);
    try {
      game.disk->RenameOver(part, game.At(ManualBackupPath()));
    } catch (const fs::filesystem_error&) {
      try {
        RemoveOwnEntry(game, ManualBackupPartPath());
      } catch (const errortype&) {
        // Best effort: the next install removes it too.
      }
      throw;
    }
  });
}

// True when the two files hold the same bytes; false also when either
// cannot be read to the end.
bool SameFileBytes(const fs::path& one, const fs::path& other) {
  std::ifstream a(one, std::ios::binary);
  std::ifstream b(other, std::ios::binary);
  std::vector<char> blockA(1 << 16);
  std::vector<char> blockB(blockA.size());
  while (a && b) {
    a.read(blockA.data(), static_cast<std::streamsize>(blockA.size()));
    b.read(blockB.data(), static_cast<std::streamsize>(blockB.size()));
    if (a.gcount() != b.gcount() || !std::equal(blockA.begin(), blockA.begin() + a.gcount(), blockB.begin()))
      return false;
  }
  return a.eof() && b.eof() && !a.bad() && !b.bad();
}

// Whether package.nw is an English package that the backup does not hold:
// the game has replaced our result since the backup was made (an update,
// or the platform's check of the game's files).  Our result holds every
// file of the book as the book has it, an English package none.  A package
// holding some (a partial install, another pack's files), or whose
// directory cannot be read, may hold a translation: it never becomes the
// English backup.
bool IsNewerEnglishPackage(const GameFolder& game) {
  const ZipDirectory package = ReadZipDirectory(game.At(ManualPackagePath()));
  const ZipDirectory book = ReadZipDirectory(game.At(BookArchivePath()));
  if (!package.read || !book.read || FindBookFiles(package, book) != BookFilesHeld::NONE) return false;
  return !SameFileBytes(game.At(ManualPackagePath()), game.At(ManualBackupPath()));
}

// The first install makes the backup.  A later one keeps it while
// package.nw may hold our translation, which must never be saved as the
// English package; it keeps it only when the archiver finds it whole.  An
// English package that the game has put in since replaces it: a restore
// then brings back the package the game has now, not an older one.
// Answers whether it made the backup now.
bool BackUpEnglishPackage(const GameFolder& game, bool englishByDigest) {
  std::error_code error;
  const bool present = fs::exists(game.At(ManualBackupPath()), error);
  if (error) throw FileError(BackupFailed, game.At(ManualBackupPath()), error);
  if (present && !IsNewerEnglishPackage(game)) {
    RaiseIfFailed(TestArchive(game, ManualBackupPath(), CommandPath(LogFilePath()), true), BackupNotWhole,
                  game.At(ManualBackupPath()));
    game.console->Write(kBackupSkipped);
    return false;
  }
  if (present) game.console->Write(kBackupRenewed);
  CopyPackageToBackup(game, englishByDigest);
  return true;
}

// ---- The add and its verdict ----------------------------------------------
// The add's verdicts are said as for a package.nw that the add left as it
// was: InstallFailedUnchanged, or a time-out or an interruption.
// InstallManual tells which it was, and says them otherwise after an undo.

// Adds temp's content to package.nw and checks the result against the
// package as it was and book.zip.  When the backup was copied from the
// package in this run, the result's old entries are compared with its bytes
// and only the new ones are read whole; otherwise the package before the add
// is gone, and the archiver tests the whole result.  Failures go to the log.
// The add leaves temp's marker out, so temp stays marked as ours
// throughout, also for a run that comes after this one was killed.
void AddBookToPackage(const GameFolder& game, bool backupIsPackage) {
  const std::string archiver = CommandPath(ArchiverPath());
  const std::string package = CommandPath(ManualPackagePath());
  const std::string folder = CommandPath(TempFolderPath());
  const std::string log = CommandPath(LogFilePath());
  const fs::path result = game.At(ManualPackagePath());
  RaiseIfFailed(RunArchiver(game, game.testMode ? MakeAddCommand(archiver, package, folder, log)
                                                : MakeQuietAddCommand(archiver, package, folder, log)),
                InstallFailedUnchanged, result);
  if (!backupIsPackage)
    RaiseIfFailed(TestArchive(game, ManualPackagePath(), log, true), InstallFailedUnchanged, result);
  // Without a copy of the package as it was, its old entries have nothing
  // to be compared with but themselves: the archiver's test stands for them.
  const fs::path original = backupIsPackage ? game.At(ManualBackupPath()) : fs::path();
  const std::vector<std::string> problems =
      CheckAddResult(original, game.At(ManualPackagePath()), game.At(BookArchivePath()));
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty())
    throw errortype{InstallFailedUnchanged, result,
                    "not what the add should have made, for the reasons above"};
}

// What tells a package that nobody has written to: its length and time of
// its last change.
struct PackageState {
  bool present = false;
  std::uintmax_t size = 0;
  fs::file_time_type changed{};
  bool operator==(const PackageState& other) const {
    return present == other.present && size == other.size && changed == other.changed;
  }
};

PackageState StateOf(const fs::path& package) {
  std::error_code error;
  PackageState state;
  if (KindOf(package) != EntryKind::FILE) return state;
  state.size = fs::file_size(package, error);
  if (!error) state.changed = fs::last_write_time(package, error);
  state.present = !error;
  return state;
}

// ---- Undo -----------------------------------------------------------------

// Puts the English package back from the backup, which stays: a copy under
// a name of its own, then one rename over package.nw.  On a full disk the
// copy may not fit beside a failed package: that package is then removed to
// make room (the journal still says how to get back) and the copy tried
// once more.  Code UndoFailed when package.nw could not be made English
// again.
void PutEnglishBack(const GameFolder& game) {
  const fs::path backup = game.At(ManualBackupPath());
  const fs::path copy = game.At(ManualUndoCopyPath());
  const fs::path package = game.At(ManualPackagePath());
  RemoveOwnEntry(game, ManualUndoCopyPath(), UndoFailed);
  OrRaise(UndoFailed, [&] {
    try {
      game.disk->CopyToNewFile(backup, copy);
    } catch (const fs::filesystem_error&) {
      if (KindOf(backup) != EntryKind::FILE) throw;
      game.disk->Remove(package);
      game.disk->CopyToNewFile(backup, copy);
    }
    game.disk->RenameOver(copy, package);
  });
  // Whatever the archiver had begun is no copy worth keeping now.
  RemoveOwnEntry(game, ArchiverTempPackagePath(), UndoFailed);
}

// Removes the scratch files after a failure, and then the journal; where
// they cannot all be removed, the journal stays, and the next run finishes
// the work.
void CleanUpAfterFailure(const GameFolder& game) {
  try {
    RemoveOwnEntries(game, AFTER_FAILURE);
    RemoveJournal(game);
  } catch (const errortype&) {
  }
}

// After an add that failed with `failure` (a verdict said as for an
// unchanged package): an add that left a whole package untouched (a
// read-only manual folder, say) leaves nothing to undo, and the verdict
// stands.  Otherwise the English package goes back before anything else,
// and the verdict says so.
// The failure keeps the file and reason that it named.
[[noreturn]] void UndoFailedAdd(const GameFolder& game, const PackageState& before, errortype failure) {
  if (StateOf(game.At(ManualPackagePath())) == before &&
      TestArchive(game, ManualPackagePath(), platform::kNullDevice, false).Succeeded()) {
    CleanUpAfterFailure(game);
    throw failure;
  }
  try {
    PutEnglishBack(game);
  } catch (const errortype&) {
    try {
      RemoveOwnEntries(game, AFTER_FAILURE);
    } catch (const errortype&) {
      // The undo's failure is the one to report; the journal stays.
    }
    throw;
  }
  CleanUpAfterFailure(game);
  switch (failure.code) {
    case OperationInterrupted:
      failure.code = InterruptedInstallUndone;
      break;
    case InstallFailedUnchanged:
      failure.code = InstallUndone;
      break;
    default:
      break;  // a time-out is said alike either way
  }
  throw failure;
}

// ---- Repair after a killed install ----------------------------------------

// A backup that is not whole can never bring the English package back, and
// under its own name it would stop every later install: it goes aside, under
// a name that says so, where the player can still look at it.
void SetBrokenBackupAside(const GameFolder& game) {
  if (IsFreeOrOurs(game, ManualBrokenBackupPath())) {
    try {
      game.disk->RenameOver(game.At(ManualBackupPath()), game.At(ManualBrokenBackupPath()));
      game.console->Show(kBrokenBackupSetAside);
      return;
    } catch (const fs::filesystem_error&) {
    }
  }
  game.console->Show(kBrokenBackupLeft);
}

// The archiver stops between removing package.nw and renaming its new
// package onto that name: with no package.nw, a whole new package is the
// only whole copy there is, and takes its name.  Where the rename fails it
// stays under its own name, which no clean-up removes while package.nw is
// missing.
void TakeNewPackageAsPackage(const GameFolder& game) {
  try {
    game.disk->RenameOver(game.At(ArchiverTempPackagePath()), game.At(ManualPackagePath()));
    game.console->Show(kNewPackageTaken);
  } catch (const fs::filesystem_error&) {
    game.console->Show(kNewPackageKept);
  }
}

// An install was killed while it changed package.nw.  The English package
// comes back from the backup only when the archiver finds the backup whole;
// otherwise nothing is copied over the package, no whole package is lost,
// and the player is told only what the archiver's tests showed.
// UndoFailed when a whole backup cannot be put back (the journal then
// stays, and the next run tries again).
void RepairPackage(const GameFolder& game) {
  const bool hasBackup = IsFile(game, ManualBackupPath());
  const bool hasPackage = IsFile(game, ManualPackagePath());
  bool backupWhole = false;
  bool packageWhole = false;
  bool newPackageWhole = false;
  WithOurArchiver(game, [&] {
    backupWhole = hasBackup && IsWholeArchive(game, ManualBackupPath());
    if (!backupWhole) packageWhole = IsWholeArchive(game, ManualPackagePath());
    if (!backupWhole && !hasPackage) newPackageWhole = IsWholeArchive(game, ArchiverTempPackagePath());
  });
  if (backupWhole) {
    PutEnglishBack(game);
    game.console->Show(kInterruptedInstallUndone);
    return;
  }
  game.console->Show(kInterruptedInstallFound);
  if (hasBackup) SetBrokenBackupAside(game);
  if (newPackageWhole)
    TakeNewPackageAsPackage(game);
  else
    game.console->Show(packageWhole ? kPackageKeptAsItIs : kPackageNotWholeNoWayBack);
}

// The steps up to the add's verdict; answers whether the backup was copied
// from the package now.  Everything they raise leaves package.nw as it was.
bool PrepareInstall(const GameFolder& game, bool englishByDigest) {
  platform::Console& console = *game.console;
  console.Write(kManualInstallStarting);
  console.Show(kReleasingScratchFiles);
  // From here the scratch entries are known as ours by the journal, also to
  // a run that comes after this one was killed.
  WriteJournal(game, kJournalScratch);
  ReleaseScratchFiles(game);

  console.Show(kExtractingBook);
  ExtractBook(game);

  console.Show(kBackingUpPackage);
  return BackUpEnglishPackage(game, englishByDigest);
}

}  // namespace

void InstallManual(const GameFolder& game, bool englishByDigest) {
  RefuseFolderTooDeep(game);
  RefuseEntriesNotOurs(game, INSTALL);
  RemoveOwnEntries(game, AT_INSTALL_START);
  // Each step's line is on the screen before the step starts (flushed): the
  // copy of a large package takes seconds.
  bool backupIsPackage = false;
  try {
    backupIsPackage = PrepareInstall(game, englishByDigest);
    WriteJournal(game, kJournalAdding);
  } catch (...) {
    CleanUpAfterFailure(game);
    throw;
  }

  game.console->Show(kAddingBook);
  const PackageState before = StateOf(game.At(ManualPackagePath()));
  std::optional<errortype> failure;
  try {
    AddBookToPackage(game, backupIsPackage);
  } catch (const errortype& error) {
    failure = error;
  }

  game.console->Show(kCleaningUp);
  if (failure) UndoFailedAdd(game, before, *failure);
  // The package is whole and holds the translation: from here nothing is
  // to be undone, only scratch files removed, also by a run that comes
  // after one that could not remove them.
  WriteJournal(game, kJournalScratch);
  RemoveOwnEntries(game, AFTER_SUCCESS);
  RemoveJournal(game);
  // Only the log's own words remain to judge.
  CheckInstallLog(game);
}

void FinishInterruptedInstall(const GameFolder& game) {
  const std::string step = ReadJournal(game);
  if (step.empty()) return;
  if (step == kJournalAdding) RepairPackage(game);
  RemoveOurLeftovers(game);
  RemoveJournal(game);
}

void RestoreManual(const GameFolder& game) {
  // The backup is tested before anything is changed, the log included; the
  // archiver is written out for the test only.
  RefuseFolderTooDeep(game);
  RefuseEntriesNotOurs(game, RESTORE);
  platform::CommandResult test;
  WithOurArchiver(game, [&] { test = TestArchive(game, ManualBackupPath(), platform::kNullDevice, false); });
  RaiseIfFailed(test, BackupNotWhole, game.At(ManualBackupPath()));

  RemoveOwnEntry(game, LogFilePath());
  // One step: package.nw is the Chinese file or the English one at every
  // moment, never missing.
  OrRaise(RenameFailed,
          [&] { game.disk->RenameOver(game.At(ManualBackupPath()), game.At(ManualPackagePath())); });
}
