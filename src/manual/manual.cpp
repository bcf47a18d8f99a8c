#include "manual/manual.h"

#include <fmt/format.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/errors.h"
#include "manual/add_result_check.h"
#include "manual/archive_commands.h"
#include "manual/archiver_run.h"
#include "manual/backup_decision.h"
#include "manual/book_unpacking.h"
#include "manual/install_log.h"
#include "manual/journal.h"
#include "manual/manual_paths.h"
#include "manual/own_entries.h"
#include "manual/placing.h"
#include "manual/zip_directory.h"
#include "platform/command.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";

namespace {

// The command interpreter finds the archiver in the game folder by a path
// that must fit its limit (cmd.exe's plain path): deeper, every archiver
// run fails as if there were no archiver.  Refused before anything changes,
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

// ---- Facts ----------------------------------------------------------------

BackupFacts GatherBackupFacts(const GameFolder& game, bool englishByDigest) {
  BackupFacts facts;
  facts.packageIsShippedEnglish = englishByDigest;
  facts.backupPresent = KindOf(game.At(ManualBackupPath())) != EntryKind::MISSING;
  facts.backupIsPackage = GatherPlacingFacts(game).backupIsPackage;
  facts.package = ReadZipDirectory(game.At(ManualPackagePath()));
  if (facts.backupPresent) facts.backup = ReadZipDirectory(game.At(ManualBackupPath()));
  facts.book = ReadZipDirectory(game.At(BookArchivePath()));
  return facts;
}

// ---- Acts -----------------------------------------------------------------

// Says what the plan does with the backup; answers whether package.nw
// becomes the backup.  A backup that cannot be read stops the install.
bool FollowBackupPlan(const GameFolder& game, BackupPlan plan, const BackupFacts& facts) {
  switch (plan) {
    case BackupPlan::MAKE:
      return true;
    case BackupPlan::RENEW:
      game.console->Write(kBackupRenewed);
      return true;
    case BackupPlan::KEEP:
      if (facts.backupPresent) game.console->Write(kBackupSkipped);
      return false;
    case BackupPlan::REFUSE_BACKUP_NOT_WHOLE:
      break;
  }
  throw errortype{BackupNotWhole, game.At(ManualBackupPath()),
                  "cannot be read as a ZIP archive: " + facts.backup.failure};
}

// The archiver writes package.nw with the unpacked book added as a new
// file beside it, and the result is checked against the package, which the
// archiver only read, and against book.zip.  Failures go to the log.  The
// add leaves temp's marker out, so temp stays marked as ours throughout.
void AddBookToNewPackage(const GameFolder& game) {
  const std::string archiver = CommandPath(ArchiverPath());
  const std::string package = CommandPath(ManualPackagePath());
  const std::string result = CommandPath(ManualNewPackagePath());
  const std::string folder = CommandPath(TempFolderPath());
  const std::string log = CommandPath(LogFilePath());
  RaiseIfFailed(
      RunArchiver(game, game.testMode ? MakeAddCommand(archiver, package, result, folder, log)
                                      : MakeQuietAddCommand(archiver, package, result, folder, log)),
      InstallFailedUnchanged, game.At(ManualPackagePath()));
  const std::vector<std::string> problems = CheckAddResult(
      game.At(ManualPackagePath()), game.At(ManualNewPackagePath()), game.At(BookArchivePath()));
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty())
    throw errortype{InstallFailedUnchanged, game.At(ManualNewPackagePath()),
                    "not what the add should have made, for the reasons above"};
}

// After a failure that is reported instead: the scratch files go, and then
// the journal.  What cannot be removed stays with the journal, and the next
// run finishes the work; the reason goes to the log.
void CleanUpAfterFailure(const GameFolder& game) {
  try {
    RemoveOwnEntries(game, AFTER_FAILURE);
    RemoveJournal(game);
  } catch (const errortype& leftover) {
    LogFailure(game, leftover);
  }
}

// The steps up to the verified result in place.  Everything they raise
// leaves package.nw as the player had it.  Each step's line is on the
// screen before the step starts.
void InstallSteps(const GameFolder& game, bool englishByDigest) {
  platform::Console& console = *game.console;
  console.Write(kManualInstallStarting);
  console.Show(kReleasingScratchFiles);
  // From here the scratch entries are known as ours by the journal, also to
  // a run that comes after this one was killed.
  WriteJournal(game, JournalStep::SCRATCH);
  ReleaseScratchFiles(game);

  console.Show(kExtractingBook);
  ExtractBook(game);

  console.Show(kBackingUpPackage);
  const BackupFacts facts = GatherBackupFacts(game, englishByDigest);
  const bool withBackup = FollowBackupPlan(game, DecideBackup(facts), facts);

  console.Show(kAddingBook);
  AddBookToNewPackage(game);
  WriteJournal(game, withBackup ? JournalStep::PLACING_WITH_BACKUP : JournalStep::PLACING);
  PutResultInPlace(game, withBackup);
}

}  // namespace

void InstallManual(const GameFolder& game, bool englishByDigest) {
  RefuseFolderTooDeep(game);
  RefuseEntriesNotOurs(game, INSTALL);
  RemoveOwnEntries(game, AT_INSTALL_START);
  try {
    InstallSteps(game, englishByDigest);
  } catch (const errortype& failure) {
    // A placing that could not give package.nw its name back keeps its
    // journal: the next run finishes it.
    if (failure.code != UndoFailed) CleanUpAfterFailure(game);
    throw;
  } catch (...) {
    CleanUpAfterFailure(game);
    throw;
  }
  game.console->Show(kCleaningUp);
  // The package holds the verified translation: only scratch files are
  // left, also for a run that comes after one that could not remove them.
  WriteJournal(game, JournalStep::SCRATCH);
  RemoveOwnEntries(game, AFTER_SUCCESS);
  RemoveJournal(game);
  // Only the log's own words remain to judge.
  CheckInstallLog(game);
}

void RestoreManual(const GameFolder& game) {
  RefuseEntriesNotOurs(game, RESTORE);
  // The backup is the player's own package, renamed by the install: it goes
  // back as it is, whole or not, since that is what the player had.  Only a
  // file that is no ZIP archive at all (no backup of ours) is refused, before
  // anything is changed, the log included.
  const ZipDirectory backup = ReadZipDirectory(game.At(ManualBackupPath()));
  if (!backup.read)
    throw errortype{BackupNotWhole, game.At(ManualBackupPath()),
                    "cannot be read as a ZIP archive: " + backup.failure};

  RemoveOwnEntry(game, LogFilePath());
  // One step: package.nw is the Chinese file or the English one at every
  // moment, never missing.
  OrRaise(RenameFailed,
          [&] { game.disk->RenameOver(game.At(ManualBackupPath()), game.At(ManualPackagePath())); });
}
