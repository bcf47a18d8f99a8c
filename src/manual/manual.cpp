#include "manual/manual.h"

#include <fmt/format.h>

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
#include "manual/install_log.h"
#include "manual/manual_paths.h"
#include "manual/scratch_files.h"
#include "manual/zip_directory.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";

namespace {

// Runs one change of the game folder; a file-system failure is `code`,
// naming the file and the system's words.
template <typename Change>
void OrRaise(ErrorCode code, Change change) {
  try {
    change();
  } catch (const fs::filesystem_error& failure) {
    throw FileError(code, failure);
  }
}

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
  OrRaise(FileDeleteFailed, [&] { game.disk->Remove(part); });
  OrRaise(FileReleaseFailed, [&] {
    game.disk->WriteNewFile(part, reinterpret_cast<const std::uint8_t*>(step),
                            std::char_traits<char>::length(step));
    if (std::string_view(step) == kJournalAdding) game.disk->FlushToDisk(part);
    game.disk->RenameOver(part, game.At(JournalPath()));
  });
}

// The journal's step; empty when there is no journal of ours.
std::string ReadJournal(const GameFolder& game) {
  if (!IsFile(game, JournalPath())) return {};
  std::ifstream file(game.At(JournalPath()), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

void RemoveJournal(const GameFolder& game) {
  OrRaise(FileDeleteFailed, [&] {
    game.disk->Remove(game.At(JournalPartPath()));
    game.disk->Remove(game.At(JournalPath()));
  });
}

// ---- Unpacking the book ---------------------------------------------------

// What stops book.zip from being unpacked, each said in the log: it cannot
// be read as a ZIP archive, it holds no entry, or it holds a symbolic link.
// A link in it (a tester's book, say) would be unpacked as a link by Linux's
// archiver, and the add, or an entry after it, would then go through the
// link to wherever it leads; Windows' archiver refuses every link.  So
// neither program unpacks a book that holds one.
void RefuseBookNotFit(const GameFolder& game) {
  const std::string shown = CommandPath(BookArchivePath());
  const ZipDirectory book = ReadZipDirectory(game.At(BookArchivePath()));
  std::vector<std::string> problems;
  if (!book.read)
    problems.push_back(fmt::format("{} cannot be read as a ZIP archive: {}", shown, book.failure));
  if (book.read && book.entries.empty()) problems.push_back(shown + " holds no entry");
  for (const ZipDirectoryEntry& entry : book.entries)
    if (entry.link)
      problems.push_back(
          fmt::format("{} holds the symbolic link {}; links are not unpacked", shown, entry.name));
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty()) throw errortype{ExtractFailed};
}

// Unpacks book.zip into temp, once its directory shows that it may be.  Any
// sign of failure stops the install here, before package.nw is touched.
void ExtractBook(const GameFolder& game) {
  RefuseBookNotFit(game);
  RaiseIfFailed(
      RunArchiver(game, MakeExtractCommand(CommandPath(ArchiverPath()), CommandPath(BookArchivePath()),
                                           CommandPath(TempFolderPath()), CommandPath(LogFilePath()))),
      ExtractFailed);
  CheckLogEmpty(game, ExtractFailed);
}

// ---- The backup -----------------------------------------------------------

// Only the first install makes a backup: a later one must not replace the
// English file with an already translated one.  It keeps an existing backup
// only when the archiver finds it whole, and makes a new one under a
// temporary name, so that a cut-short copy never carries the backup's name.
// A package that is not whole would make a backup that no restore can use,
// and that every later install would keep: it is tested first, unless its
// digest has shown it to be the English package itself.  Answers whether it
// made the backup now.
bool BackUpEnglishPackage(const GameFolder& game, bool englishByDigest) {
  std::error_code error;
  const bool present = fs::exists(game.At(ManualBackupPath()), error);
  if (error) throw FileError(BackupFailed, game.At(ManualBackupPath()), error);
  if (present) {
    RaiseIfFailed(TestArchive(game, ManualBackupPath(), CommandPath(LogFilePath()), true), BackupNotWhole);
    game.console->Write(kBackupSkipped);
    return false;
  }
  if (!englishByDigest)
    RaiseIfFailed(TestArchive(game, ManualPackagePath(), CommandPath(LogFilePath()), true), PackageNotWhole);
  const fs::path part = game.At(ManualBackupPartPath());
  OrRaise(BackupFailed, [&] {
    game.disk->CopyToNewFile(game.At(ManualPackagePath()), part);
    try {
      game.disk->RenameOver(part, game.At(ManualBackupPath()));
    } catch (const fs::filesystem_error&) {
      try {
        game.disk->Remove(part);
      } catch (const fs::filesystem_error&) {
        // Best effort: the next install removes it too.
      }
      throw;
    }
  });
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
  RaiseIfFailed(RunArchiver(game, game.testMode ? MakeAddCommand(archiver, package, folder, log)
                                                : MakeQuietAddCommand(archiver, package, folder, log)),
                InstallFailedUnchanged);
  if (!backupIsPackage)
    RaiseIfFailed(TestArchive(game, ManualPackagePath(), log, true), InstallFailedUnchanged);
  const fs::path original = backupIsPackage ? ManualBackupPath() : ManualPackagePath();
  const std::vector<std::string> problems =
      CheckAddResult(game.At(original), game.At(ManualPackagePath()), game.At(BookArchivePath()));
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty()) throw errortype{InstallFailedUnchanged};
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
  OrRaise(UndoFailed, [&] {
    game.disk->Remove(copy);
    try {
      game.disk->CopyToNewFile(backup, copy);
    } catch (const fs::filesystem_error&) {
      if (KindOf(backup) != EntryKind::FILE) throw;
      game.disk->Remove(package);
      game.disk->CopyToNewFile(backup, copy);
    }
    game.disk->RenameOver(copy, package);
    // Whatever the archiver had begun is no copy worth keeping now.
    game.disk->Remove(game.At(ArchiverTempPackagePath()));
  });
}

// Removes the scratch files after a failure, and then the journal; where
// they cannot all be removed, the journal stays, and the next run finishes
// the work.
void CleanUpAfterFailure(const GameFolder& game) {
  try {
    RemoveScratchFiles(game, false);
    RemoveJournal(game);
  } catch (const errortype&) {
  }
}

// After an add that failed with `failure` (a verdict said as for an
// unchanged package): an add that left a whole package untouched (a
// read-only manual folder, say) leaves nothing to undo, and the verdict
// stands.  Otherwise the English package goes back before anything else,
// and the verdict says so.
[[noreturn]] void UndoFailedAdd(const GameFolder& game, const PackageState& before, ErrorCode failure) {
  if (StateOf(game.At(ManualPackagePath())) == before &&
      TestArchive(game, ManualPackagePath(), platform::kNullDevice, false).Succeeded()) {
    CleanUpAfterFailure(game);
    throw errortype{failure};
  }
  try {
    PutEnglishBack(game);
  } catch (const errortype&) {
    try {
      RemoveScratchFiles(game, false);
    } catch (const errortype&) {
    }
    throw;
  }
  CleanUpAfterFailure(game);
  switch (failure) {
    case OperationInterrupted:
      throw errortype{InterruptedInstallUndone};
    case InstallFailedUnchanged:
      throw errortype{InstallUndone};
    default:
      throw errortype{failure};  // a time-out is said alike either way
  }
}

// ---- Repair after a killed install ----------------------------------------

// A backup that is not whole can never bring the English package back, and
// under its own name it would stop every later install: it goes aside, under
// a name that says so, where the player can still look at it.
void SetBrokenBackupAside(const GameFolder& game) {
  const fs::path aside = game.At(ManualBrokenBackupPath());
  const EntryKind kind = KindOf(aside);
  if (kind == EntryKind::MISSING || kind == EntryKind::FILE) {
    try {
      game.disk->RenameOver(game.At(ManualBackupPath()), aside);
      game.console->Show(kBrokenBackupSetAside);
      return;
    } catch (const fs::filesystem_error&) {
    }
  }
  game.console->Show(kBrokenBackupLeft);
}

// An install was killed while it changed package.nw.  The English package
// comes back from the backup only when the archiver finds the backup whole;
// otherwise nothing is copied over the package, and the player is told
// only what the archiver's tests showed.  UndoFailed when a whole backup
// cannot be put back (the journal then stays, and the next run tries
// again).
void RepairPackage(const GameFolder& game) {
  const bool hasBackup = IsFile(game, ManualBackupPath());
  bool backupWhole = false;
  bool packageWhole = false;
  WithOurArchiver(game, [&] {
    backupWhole = hasBackup && IsWholeArchive(game, ManualBackupPath());
    if (!backupWhole) packageWhole = IsWholeArchive(game, ManualPackagePath());
  });
  if (backupWhole) {
    PutEnglishBack(game);
    game.console->Show(kInterruptedInstallUndone);
    return;
  }
  game.console->Show(kInterruptedInstallFound);
  if (hasBackup) SetBrokenBackupAside(game);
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
  RefuseEntriesNotOurs(game);
  RemoveScratchFiles(game, true);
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
  std::optional<ErrorCode> failure;
  try {
    AddBookToPackage(game, backupIsPackage);
  } catch (const errortype& error) {
    failure = error.code;
  }

  game.console->Show(kCleaningUp);
  if (failure) UndoFailedAdd(game, before, *failure);
  // The package is whole and holds the translation: from here nothing is
  // to be undone, only scratch files removed, also by a run that comes
  // after one that could not remove them.
  WriteJournal(game, kJournalScratch);
  RemoveScratchFiles(game, false);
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
  RefuseOwnNamesTaken(game);
  platform::CommandResult test;
  WithOurArchiver(game, [&] { test = TestArchive(game, ManualBackupPath(), platform::kNullDevice, false); });
  RaiseIfFailed(test, BackupNotWhole);

  OrRaise(FileDeleteFailed, [&] { game.disk->Remove(game.At(LogFilePath())); });
  // One step: package.nw is the Chinese file or the English one at every
  // moment, never missing.
  OrRaise(RenameFailed,
          [&] { game.disk->RenameOver(game.At(ManualBackupPath()), game.At(ManualPackagePath())); });
}
