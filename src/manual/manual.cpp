#include "manual/manual.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/errors.h"
#include "integrity/integrity_check.h"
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
// way back is the backup, and the journal says which file that is: its
// length and MD5 as they were when the backup was made or kept ("backup
// <bytes> <MD5>" after the step).  Before and after that, the journal only
// says that the scratch entries are the installer's own.  An earlier
// version wrote the step alone.

const char kJournalScratch[] = "scratch\n";
const char kJournalAdding[] = "adding\n";
const char kBackupRecordWord[] = "backup";
// Far more than any journal of ours holds: a larger file is somebody
// else's, and is never read whole.
constexpr std::uintmax_t kJournalBound = 512;

// The backup as the journal records it.
struct BackupRecord {
  std::uintmax_t size = 0;
  std::string md5;
};

std::string RecordLine(const BackupRecord& record) {
  return fmt::format("{} {} {}\n", kBackupRecordWord, record.size, record.md5);
}

// What the journal says.
struct Journal {
  enum Kind { NONE, SCRATCH, ADDING, NOT_OURS, UNREADABLE } kind = NONE;
  std::optional<BackupRecord> backup;  ///< absent in an earlier version's
  std::string reason;                  ///< why it could not be read
};

// Replaces the journal in one step with `text`.  The step that guards
// package.nw is on the disk before the add begins.  The others are not
// flushed: a crash that loses one loses nothing, since the scratch entries
// are known as ours by their own marks as well, and a journal still saying
// "adding" after a verified add only costs the player that install.
// FileReleaseFailed when it cannot be written.
void WriteJournal(const GameFolder& game, const std::string& text) {
  const fs::path part = game.At(JournalPartPath());
  RemoveOwnEntry(game, JournalPartPath());
  OrRaise(FileReleaseFailed, [&] {
    game.disk->WriteNewFile(part, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (text.rfind(kJournalAdding, 0) == 0) game.disk->FlushToDisk(part);
    game.disk->RenameOver(part, game.At(JournalPath()));
  });
}

// The record line, or nothing when `line` is not one: the word, a length
// in decimal digits and 32 upper-case hexadecimal digits.
std::optional<BackupRecord> ParseRecordLine(const std::string& line) {
  const std::string word = std::string(kBackupRecordWord) + " ";
  if (line.rfind(word, 0) != 0) return std::nullopt;
  const std::size_t space = line.find(' ', word.size());
  if (space == std::string::npos || space == word.size() || space - word.size() > 19) return std::nullopt;
  BackupRecord record;
  for (std::size_t i = word.size(); i < space; ++i) {
    if (line[i] < '0' || line[i] > '9') return std::nullopt;
    record.size = record.size * 10 + static_cast<std::uintmax_t>(line[i] - '0');
  }
  record.md5 = line.substr(space + 1);
  if (record.md5.size() != 32 || record.md5.find_first_not_of("0123456789ABCDEF") != std::string::npos)
    return std::nullopt;
  return record;
}

Journal ParseJournal(const std::string& text) {
  Journal journal;
  if (text == kJournalScratch) {
    journal.kind = Journal::SCRATCH;
    return journal;
  }
  const std::string adding = kJournalAdding;
  journal.kind = Journal::NOT_OURS;
  if (text.rfind(adding, 0) != 0) return journal;
  const std::string rest = text.substr(adding.size());
  if (rest.empty()) {
    journal.kind = Journal::ADDING;
  } else if (rest.back() == '\n' && rest.find('\n') == rest.size() - 1) {
    journal.backup = ParseRecordLine(rest.substr(0, rest.size() - 1));
    if (journal.backup) journal.kind = Journal::ADDING;
  }
  return journal;
}

// What the journal says, reading at most kJournalBound bytes.  No journal
// when none is there (a link or a folder of its name is somebody else's,
// and an install refuses it).
Journal ReadJournal(const GameFolder& game) {
  const fs::path path = game.At(JournalPath());
  Journal journal;
  if (!IsFile(game, JournalPath())) return journal;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kJournalBound) {
    journal.kind = Journal::NOT_OURS;
    return journal;
  }
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  std::string text(kJournalBound + 1, '\0');
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (error || !file.is_open() || file.bad()) {
    journal.kind = Journal::UNREADABLE;
    journal.reason = error ? error.message() : platform::LastStreamError().message();
    return journal;
  }
  text.resize(static_cast<std::size_t>(file.gcount()));
  return text.size() > kJournalBound ? Journal{Journal::NOT_OURS, std::nullopt, {}} : ParseJournal(text);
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

// The backup as it is now, for the journal: its length, and its MD5 (the
// digest check's, `knownDigest`, where that was taken of the package it was
// just copied from).  A repair puts back this very file and no other.
// BackupFailed when its length cannot be read, GameFileAccessFailed when
// its bytes cannot.
BackupRecord RecordBackup(const GameFolder& game, const std::string& knownDigest) {
  const fs::path backup = game.At(ManualBackupPath());
  BackupRecord record;
  std::error_code error;
  record.size = fs::file_size(backup, error);
  if (error) throw FileError(BackupFailed, backup, error);
  record.md5 = knownDigest.empty() ? FileDigest(backup) : knownDigest;
  return record;
}

// The backup that the add may fall back on: whether it was copied from the
// package now, and what the journal records of it.
struct BackupMade {
  bool now = false;
  BackupRecord record;
};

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

// True when the two archives list the same entries: names, methods, sizes
// and CRCs, in the same order.  Their directories are enough to tell an
// update of the game from the backup, without reading either package
// through (the game's is about 200 MB).
bool SameEntries(const ZipDirectory& one, const ZipDirectory& other) {
  return std::equal(one.entries.begin(), one.entries.end(), other.entries.begin(), other.entries.end(),
                    [](const ZipDirectoryEntry& a, const ZipDirectoryEntry& b) {
                      return a.name == b.name && a.method == b.method && a.size == b.size &&
                             a.compressedSize == b.compressedSize && a.crc == b.crc;
                    });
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
  const ZipDirectory backup = ReadZipDirectory(game.At(ManualBackupPath()));
  return !backup.read || !SameEntries(package, backup);
}

// The first install makes the backup.  A later one keeps it while
// package.nw may hold our translation, which must never be saved as the
// English package; it keeps it only when the archiver finds it whole.  An
// English package that the game has put in since replaces it: a restore
// then brings back the package the game has now, not an older one.
// Whichever backup it ends with is recorded for the journal.
BackupMade BackUpEnglishPackage(const GameFolder& game, bool englishByDigest) {
  std::error_code error;
  const bool present = fs::exists(game.At(ManualBackupPath()), error);
  if (error) throw FileError(BackupFailed, game.At(ManualBackupPath()), error);
  if (present && !IsNewerEnglishPackage(game)) {
    RaiseIfFailed(TestArchive(game, ManualBackupPath(), CommandPath(LogFilePath()), true), BackupNotWhole,
                  game.At(ManualBackupPath()));
    game.console->Write(kBackupSkipped);
    return {false, RecordBackup(game, {})};
  }
  if (present) game.console->Write(kBackupRenewed);
  CopyPackageToBackup(game, englishByDigest);
  return {true, RecordBackup(game, englishByDigest ? ManualPackageMd5 : "")};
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
// again; the copy does not stay.
void PutEnglishBack(const GameFolder& game) {
  const fs::path backup = game.At(ManualBackupPath());
  const fs::path copy = game.At(ManualUndoCopyPath());
  const fs::path package = game.At(ManualPackagePath());
  RemoveOwnEntry(game, ManualUndoCopyPath(), UndoFailed);
  try {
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
  } catch (const errortype&) {
    try {
      RemoveOwnEntry(game, ManualUndoCopyPath());
    } catch (const errortype&) {
      // The undo's failure is the one to report; the copy is a leftover of
      // ours, which the next install removes.
    }
    throw;
  }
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
// A repair never stops the run: what it cannot finish it says in one line,
// with the reason in the log, and the menu follows.

// The failure's file and reason go to the log, where the line on the
// console points; not through a link or into a folder of the log's name.
void LogFailure(const GameFolder& game, const errortype& failure) {
  const std::string line = ErrorLogLine(failure, game.root);
  if (!line.empty() && IsFreeOrOurs(game, LogFilePath())) AppendToLog(game, line);
}

// Sets the file `path` aside under the first free name of `asideRow`, and
// says so: `setAside` followed by the new name, or `left` when it stays.
void SetAside(const GameFolder& game, const fs::path& path, const fs::path& asideRow, const wchar_t* setAside,
              const wchar_t* left) {
  const fs::path aside = SetAsideName(game, asideRow);
  if (!aside.empty()) {
    try {
      game.disk->RenameOver(game.At(path), game.At(aside));
      game.console->Show(setAside + aside.filename().wstring() + kSetAsideEnd);
      return;
    } catch (const fs::filesystem_error&) {
    }
  }
  game.console->Show(left);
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

// Whether the backup is the very file that the journal recorded; after an
// earlier version's install, which recorded nothing, whether it is the
// English package as the game ships it.  Its length is compared first, so
// that a file of another length is never read.
bool BackupIsRecorded(const GameFolder& game, const std::optional<BackupRecord>& record) {
  const fs::path backup = game.At(ManualBackupPath());
  if (!IsFile(game, ManualBackupPath())) return false;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(backup, error);
  if (error || (record && size != record->size)) return false;
  try {
    return FileDigest(backup) == (record ? record->md5 : std::string(ManualPackageMd5));
  } catch (const errortype&) {
    return false;  // a backup that cannot be read is put back by no one
  }
}

// Puts the backup back over package.nw, which is the installer's file and
// may be half changed.  A package.nw that is no file (an unpacked manual, a
// link) is not ours to replace.  Where it cannot be done, the backup stays
// for choice 4 and the player is told so.
void PutBackAtRepair(const GameFolder& game) {
  try {
    if (EntryExists(game.At(ManualPackagePath())) && !IsFile(game, ManualPackagePath()))
      throw errortype{UndoFailed, game.At(ManualPackagePath()),
                      "is not a file (an unpacked manual, say); it is kept, and so is the backup"};
    PutEnglishBack(game);
  } catch (const errortype& failure) {
    LogFailure(game, failure);
    game.console->Show(kUndoNotFinished);
    return;
  }
  game.console->Show(kInterruptedInstallUndone);
}

// An install was killed while it changed package.nw.  The backup goes back
// over the package only when it is the file that the journal recorded.
// Otherwise nothing is copied over the package, no whole package is lost,
// and the player is told only what the archiver's tests showed.  After an
// earlier version's install, whose journal recorded nothing, its whole
// backup goes back only where no whole package would be lost by it.
// Answers false when the archiver could not test (a file not ours under its
// name, say): said on the console, and the journal stays for a later run.
bool RepairPackage(const GameFolder& game, const Journal& journal) {
  if (BackupIsRecorded(game, journal.backup)) {
    PutBackAtRepair(game);
    return true;
  }
  const bool hasBackup = IsFile(game, ManualBackupPath());
  const bool hasPackage = IsFile(game, ManualPackagePath());
  bool backupWhole = false;
  bool packageWhole = false;
  bool newPackageWhole = false;
  try {
    WithOurArchiver(game, [&] {
      backupWhole = hasBackup && IsWholeArchive(game, ManualBackupPath());
      packageWhole = hasPackage && IsWholeArchive(game, ManualPackagePath());
      if (!EntryExists(game.At(ManualPackagePath())))
        newPackageWhole = IsWholeArchive(game, ArchiverTempPackagePath());
    });
  } catch (const errortype& failure) {
    LogFailure(game, failure);
    if (failure.code == ArchiverNotOurs)
      game.console->Show(kInTheGameFolder + failure.file.filename().wstring() + kArchiverInTheWayOfRepair);
    else
      game.console->Show(kRepairNotFinished);
    return false;
  }
  if (!journal.backup && backupWhole && !packageWhole && !newPackageWhole) {
    PutBackAtRepair(game);
    return true;
  }
  game.console->Show(kInterruptedInstallFound);
  // A backup that is not whole can never bring the English package back,
  // and under its own name it would stop every later install: it goes
  // aside, under a name that says so, where the player can still look at
  // it.
  if (hasBackup && !backupWhole)
    SetAside(game, ManualBackupPath(), ManualBrokenBackupPath(), kBrokenBackupSetAside, kBrokenBackupLeft);
  if (backupWhole) game.console->Show(kBackupNotRecorded);
  if (newPackageWhole)
    TakeNewPackageAsPackage(game);
  else
    game.console->Show(packageWhole ? kPackageKeptAsItIs : kPackageNotWholeNoWayBack);
  return true;
}

// The journal's last step: where it cannot be removed, the player is asked
// to, once in this run, and the next run finds it again.
void EndJournalAtRepair(const GameFolder& game) {
  try {
    RemoveJournal(game);
  } catch (const errortype& failure) {
    LogFailure(game, failure);
    game.console->Show(kLeftoverNotRemoved + JournalPath().wstring() + kLeftoverRemoveByHand);
  }
}

// Finishes what the journal says, and ends it.  The leftovers are the
// scratch entries only; the package's copies among them go only beside a
// package.nw (see OwnGuard), so nothing whole is removed before the repair.
void FollowJournal(const GameFolder& game, const Journal& journal) {
  switch (journal.kind) {
    case Journal::NONE:
      return;
    case Journal::NOT_OURS:
      SetAside(game, JournalPath(), JournalSetAsidePath(), kJournalNotOursSetAside, kJournalNotOursLeft);
      return;
    case Journal::UNREADABLE:
      LogFailure(game, errortype{GameFileAccessFailed, game.At(JournalPath()), journal.reason});
      game.console->Show(kJournalUnreadable);
      return;
    case Journal::ADDING:
    case Journal::SCRATCH:
      break;
  }
  // The leftovers go first, the killed install's log among them, so that
  // the log then holds the reasons that the repair's lines point to.
  RemoveOurLeftovers(game);
  if (journal.kind == Journal::ADDING && !RepairPackage(game, journal)) return;
  EndJournalAtRepair(game);
}

// The console of a repair, which notes whether anything was said.
class NotingConsole : public platform::Console {
 public:
  explicit NotingConsole(platform::Console& console) : console_(console) {}
  void Write(std::wstring_view text) override {
    said = said || !text.empty();
    console_.Write(text);
  }
  void Flush() override { console_.Flush(); }
  void WriteError(std::wstring_view text) override { console_.WriteError(text); }
  std::optional<char> ReadAnswer() override { return console_.ReadAnswer(); }
  void DiscardPendingInput() override { console_.DiscardPendingInput(); }
  void WaitForKey() override { console_.WaitForKey(); }
  bool said = false;

 private:
  platform::Console& console_;
};

// The steps up to the add's verdict; answer the backup that the add may
// fall back on.  Everything they raise leaves package.nw as it was.
BackupMade PrepareInstall(const GameFolder& game, bool englishByDigest) {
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
  BackupMade backup;
  try {
    backup = PrepareInstall(game, englishByDigest);
    WriteJournal(game, kJournalAdding + RecordLine(backup.record));
  } catch (...) {
    CleanUpAfterFailure(game);
    throw;
  }

  game.console->Show(kAddingBook);
  const PackageState before = StateOf(game.At(ManualPackagePath()));
  std::optional<errortype> failure;
  try {
    AddBookToPackage(game, backup.now);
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

bool FinishInterruptedInstall(const GameFolder& game) {
  NotingConsole console(*game.console);
  GameFolder noted = game;
  noted.console = &console;
  try {
    FollowJournal(noted, ReadJournal(noted));
  } catch (const errortype& failure) {
    // Whatever else stops it (a resource that cannot be loaded, say): the
    // journal stays for a later run, and the menu follows.
    LogFailure(noted, failure);
    console.Show(kRepairNotFinished);
  } catch (const std::exception& failure) {
    if (IsFreeOrOurs(noted, LogFilePath())) AppendToLog(noted, std::string("repair: ") + failure.what());
    console.Show(kRepairNotFinished);
  }
  return console.said;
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
