#include "manual/manual.h"

#include <fmt/format.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/console_texts.h"
#include "core/embedded_resource.h"
#include "core/errors.h"
#include "core/test_mode.h"
#include "manual/archive_commands.h"
#include "manual/archive_listing.h"
#include "manual/install_log.h"
#include "manual/scratch_files.h"
#include "platform/command.h"
#include "platform/files.h"

namespace fs = std::filesystem;

const char ManualPackageMd5[] = "5FE3389E9AECFFFFE9063FF37F7C05E0";

fs::path ManualFolderPath() { return layout::kManualFolder; }
fs::path ManualPackagePath() { return ManualFolderPath() / layout::kManualPackage; }
fs::path ManualBackupPath() { return ManualFolderPath() / layout::kManualBackup; }
fs::path ManualBackupPartPath() { return ManualFolderPath() / layout::kManualBackupPart; }
fs::path ArchiverTempPackagePath() { return ManualFolderPath() / layout::kArchiverTempPackage; }
fs::path ManualUndoCopyPath() { return ManualFolderPath() / layout::kManualUndoCopy; }
fs::path JournalPath() { return layout::kJournal; }

namespace {

using platform::CommandResult;

fs::path TestBookArchivePath() { return fs::path(layout::kTestFolder) / layout::kTestBookArchive; }
fs::path JournalPartPath() { return layout::kJournalPart; }

// The journal's steps.  Only one needs undoing: while package.nw is being
// changed, the way back is the backup.  Before that, the journal only says
// that the scratch entries are the installer's own.
const char kJournalScratch[] = "scratch\n";
const char kJournalAdding[] = "adding\n";

std::string Narrow(const fs::path& path) { return platform::NarrowCommandPath(path); }

// How many missing entries the log names one by one.
constexpr std::size_t kMissingEntriesNamed = 20;

std::string Describe(const CommandResult& result) {
  switch (result.ending) {
    case CommandResult::EXITED:
      return fmt::format("ended with exit status {} and no error message", result.status);
    case CommandResult::INTERRUPTED:
      return fmt::format("was interrupted (signal {})", result.status);
    case CommandResult::TIMED_OUT:
      return fmt::format("was still running after {} minutes and was stopped", kArchiverTimeBound.count());
    case CommandResult::NOT_STARTED:
      break;
  }
  return fmt::format("could not be started (system error {})", result.status);
}

// One archiver run within the time bound.  A run that fails without writing
// to its error stream, or is stopped at the bound, gets a line of ours in the
// log (with `explain`), so that the log holds the details that the error
// messages point to.
CommandResult RunArchiver(const GameFolder& game, const std::string& line, bool explain = true) {
  const std::uintmax_t logBefore = LogSize(game);
  // The line names everything relative to the game folder, its working
  // folder.
  const CommandResult result = game.commands->Run(line, game.root, kArchiverTimeBound);
  const bool silent = LogSize(game) == logBefore;
  if (explain && !result.Succeeded() && (silent || result.ending == CommandResult::TIMED_OUT))
    AppendToLog(game, fmt::format("installer: \"{}\" {}", line, Describe(result)));
  return result;
}

bool TimedOut(const CommandResult& result) { return result.ending == CommandResult::TIMED_OUT; }

// Ended by a Ctrl-C or a signal: said as such, never as a verdict on a file.
bool Interrupted(const CommandResult& result) { return result.ending == CommandResult::INTERRUPTED; }

// The verdict on one archiver run: `failure` when the archiver found fault,
// but a run stopped at the time bound or interrupted is said as such.
void RaiseIfFailed(const CommandResult& run, ErrorCode failure) {
  if (TimedOut(run)) throw errortype{ArchiverTimedOut};
  if (Interrupted(run)) throw errortype{OperationInterrupted};
  if (!run.Succeeded()) throw errortype{failure};
}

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

// Removes the archiver's files through the game's disk; a file-system error
// goes to the caller.
void RemoveArchiverFiles(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) game.disk->Remove(game.At(file.path));
}

// The names of the installer's own files other than the scratch entries:
// where one is a link (or a folder), writing or removing it would change
// what is not ours, maybe outside the game folder.
void RefuseOwnNamesTaken(const GameFolder& game) {
  for (const fs::path& name : {LogFilePath(), JournalPath(), JournalPartPath(), ArchiverTempPackagePath(),
                               ManualBackupPartPath(), ManualUndoCopyPath()}) {
    const platform::EntryKind kind = platform::KindOf(game.At(name));
    if (kind != platform::EntryKind::MISSING && kind != platform::EntryKind::FILE)
      throw errortype{OwnNameTaken};
  }
}

// A player's own files under the scratch names stop the install before
// anything is deleted.  A temp without the marker is refused too, also one
// left by an install that was killed while the marker was out.
void RefuseEntriesNotOurs(const GameFolder& game) {
  RefuseOwnNamesTaken(game);
  RefuseArchiverNotOurs(game);
  if (EntryExists(game.At(BookArchivePath())) && !IsOurBookArchive(game)) throw errortype{BookArchiveNotOurs};
  const fs::path temp = game.At(TempFolderPath());
  if (EntryExists(temp) && !IsOurScratchFolder(temp)) throw errortype{TempFolderNotOurs};
}

// Removes what this install made, or at its start (`leftovers`) what an
// earlier one left, the log and a cut-short backup copy included.  Any
// file-system error is FileDeleteFailed.
void RemoveScratchFiles(const GameFolder& game, bool leftovers) {
  try {
    RemoveArchiverFiles(game);
    game.disk->Remove(game.At(BookArchivePath()));
    if (leftovers) game.disk->Remove(game.At(LogFilePath()));
    RemoveTree(*game.disk, game.At(TempFolderPath()));
    // The archiver's own new package, left when an add was cut off; while
    // package.nw is missing it may be the only whole copy, and stays.
    if (platform::KindOf(game.At(ManualPackagePath())) == platform::EntryKind::FILE)
      game.disk->Remove(game.At(ArchiverTempPackagePath()));
    if (leftovers) {
      game.disk->Remove(game.At(ManualBackupPartPath()));
      game.disk->Remove(game.At(ManualUndoCopyPath()));
    }
  } catch (const fs::filesystem_error&) {
    throw errortype{FileDeleteFailed};
  }
}

// Removes one file; absence is no error, any other failure is FileDeleteFailed.
void RemoveOrFail(const GameFolder& game, const fs::path& path) {
  try {
    game.disk->Remove(game.At(path));
  } catch (const fs::filesystem_error&) {
    throw errortype{FileDeleteFailed};
  }
}

// Replaces the journal in one step with `step`, on the disk before the step
// begins.  FileReleaseFailed when it cannot be written.
void WriteJournal(const GameFolder& game, const char* step) {
  const fs::path part = game.At(JournalPartPath());
  RemoveOrFail(game, JournalPartPath());
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(step);
  if (!game.disk->WriteNewFile(part, bytes, std::char_traits<char>::length(step)) ||
      !platform::FlushToDisk(part))
    throw errortype{FileReleaseFailed};
  try {
    game.disk->RenameOver(part, game.At(JournalPath()));
  } catch (const fs::filesystem_error&) {
    throw errortype{FileReleaseFailed};
  }
}

// The journal's step; empty when there is no journal of ours.
std::string ReadJournal(const GameFolder& game) {
  if (platform::KindOf(game.At(JournalPath())) != platform::EntryKind::FILE) return {};
  std::ifstream file(game.At(JournalPath()), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Puts the English package back from the backup, which stays: a copy under
// a name of its own, then one rename over package.nw.  On a full disk the
// copy may not fit beside a failed package: that package is then removed to
// make room (the journal still says how to get back) and the copy tried
// once more.  Code UndoFailed when package.nw could not be made English
// again.
void PutEnglishBack(const GameFolder& game) {
  const fs::path copy = game.At(ManualUndoCopyPath());
  const fs::path package = game.At(ManualPackagePath());
  try {
    game.disk->Remove(copy);
    if (!game.disk->CopyToNewFile(game.At(ManualBackupPath()), copy)) {
      if (platform::KindOf(game.At(ManualBackupPath())) != platform::EntryKind::FILE)
        throw errortype{UndoFailed};
      game.disk->Remove(package);
      if (!game.disk->CopyToNewFile(game.At(ManualBackupPath()), copy)) throw errortype{UndoFailed};
    }
    game.disk->RenameOver(copy, package);
    // Whatever the archiver had begun is no copy worth keeping now.
    game.disk->Remove(game.At(ArchiverTempPackagePath()));
  } catch (const fs::filesystem_error&) {
    throw errortype{UndoFailed};
  }
}

// Code FileReleaseFailed when the resource cannot be written out whole.
void ReleaseResource(const GameFolder& game, std::uint16_t id, const fs::path& path) {
  const EmbeddedResource resource(id);
  if (!game.disk->WriteNewFile(game.At(path), resource.data(), resource.size()))
    throw errortype{FileReleaseFailed};
}

// Test mode: book.zip is a copy of the test folder's.  A test folder without
// it is the tester's to mend, as a missing English.csv is: said by name, and
// no scratch file stays.
void CopyTestBookArchive(const GameFolder& game) {
  if (game.disk->CopyToNewFile(game.At(TestBookArchivePath()), game.At(BookArchivePath()))) return;
  std::error_code error;
  const bool missing = !fs::is_regular_file(game.At(TestBookArchivePath()), error);
  RemoveScratchFiles(game, false);
  if (missing) AbortOnMissingTestFile(*game.console, layout::kTestBookArchive);
  throw errortype{FileReleaseFailed};
}

// Writes out the archiver's files.
void ReleaseArchiverFiles(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) ReleaseResource(game, file.resource, file.path);
}

// Writes out the archiver and the translated files, and makes temp with its
// marker.  Without the archiver the translated files are not written at all.
void ReleaseScratchFiles(const GameFolder& game) {
  ReleaseArchiverFiles(game);
  if (game.testMode)
    CopyTestBookArchive(game);
  else
    ReleaseResource(game, MANUAL_ARCHIVE_ID, BookArchivePath());
  MakeScratchFolder(game);
}

// Lists `archive` into `listing` (a file in temp) and reads it back;
// `failure` when the archiver cannot list it.
std::vector<ArchiveEntry> ListArchive(const GameFolder& game, const fs::path& archive,
                                      const fs::path& listing, ErrorCode failure) {
  RaiseIfFailed(RunArchiver(game, MakeListCommand(Narrow(ArchiverPath()), Narrow(archive), Narrow(listing),
                                                  Narrow(LogFilePath()))),
                failure);
  std::ifstream file(game.At(listing), std::ios::binary);
  return ParseArchiveListing(file);
}

// book.zip's listing, taken before anything is unpacked.  A symbolic link
// in it (a tester's book, say) would be unpacked as a link by Linux's
// archiver, and the add, or an entry after it, would then go through the
// link to wherever it leads; Windows' archiver refuses every link.  So
// neither program unpacks a book that holds one.  The listing leaves temp
// at once: the add takes everything there.
std::vector<ArchiveEntry> ListBookRefusingLinks(const GameFolder& game) {
  const fs::path listing = TempFolderPath() / layout::kBookListing;
  std::vector<ArchiveEntry> book = ListArchive(game, BookArchivePath(), listing, ExtractFailed);
  RemoveOrFail(game, listing);
  bool links = false;
  for (const ArchiveEntry& entry : book) {
    if (!entry.link) continue;
    AppendToLog(game, fmt::format("installer: {} holds the symbolic link {}; links are not unpacked",
                                  Narrow(BookArchivePath()), entry.path));
    links = true;
  }
  if (links) throw errortype{ExtractFailed};
  return book;
}

// Unpacks book.zip into temp, and answers its listing.  Any sign of
// failure stops the install here, before package.nw is touched.
std::vector<ArchiveEntry> ExtractBook(const GameFolder& game) {
  std::vector<ArchiveEntry> book = ListBookRefusingLinks(game);
  const CommandResult run =
      RunArchiver(game, MakeExtractCommand(Narrow(ArchiverPath()), Narrow(BookArchivePath()),
                                           Narrow(TempFolderPath()), Narrow(LogFilePath())));
  RaiseIfFailed(run, ExtractFailed);
  CheckLogEmpty(game, ExtractFailed);
  return book;
}

CommandResult TestArchive(const GameFolder& game, const fs::path& archive, const std::string& log,
                          bool explain) {
  return RunArchiver(game, MakeTestCommand(Narrow(ArchiverPath()), Narrow(archive), log), explain);
}

// Only the first install makes a backup: a later one must not replace the
// English file with an already translated one.  It keeps an existing backup
// only when the archiver finds it whole, and makes a new one under a
// temporary name, so that a cut-short copy never carries the backup's name.
void BackUpEnglishPackage(const GameFolder& game) {
  std::error_code error;
  const bool present = fs::exists(game.At(ManualBackupPath()), error);
  if (error) throw errortype{BackupFailed};
  if (present) {
    RaiseIfFailed(TestArchive(game, ManualBackupPath(), Narrow(LogFilePath()), true), BackupNotWhole);
    game.console->Write(kBackupSkipped);
    return;
  }
  // A package that is not whole would make a backup that no restore can
  // use, and that every later install would keep.
  RaiseIfFailed(TestArchive(game, ManualPackagePath(), Narrow(LogFilePath()), true), PackageNotWhole);
  const fs::path part = game.At(ManualBackupPartPath());
  if (!game.disk->CopyToNewFile(game.At(ManualPackagePath()), part)) throw errortype{BackupFailed};
  try {
    game.disk->RenameOver(part, game.At(ManualBackupPath()));
  } catch (const fs::filesystem_error&) {
    try {
      game.disk->Remove(part);
    } catch (const fs::filesystem_error&) {
      // Best effort: the next install removes it too.
    }
    throw errortype{BackupFailed};
  }
}

// The add's verdicts below are said as for a package.nw that the add left
// as it was: InstallFailedUnchanged, or a time-out or an interruption.
// InstallManual tells which it was, and says them otherwise after an undo.

// Compares the package's listing with book.zip's (`book`): every
// translated file must be in the package with its size and CRC.  Each
// missing entry is named in the log.
void CheckPackageHoldsBook(const GameFolder& game, const std::vector<ArchiveEntry>& book) {
  const std::vector<ArchiveEntry> package = ListArchive(
      game, ManualPackagePath(), TempFolderPath() / layout::kPackageListing, InstallFailedUnchanged);
  if (book.empty()) {
    AppendToLog(game,
                "installer: the archiver's listing of " + Narrow(BookArchivePath()) + " shows no entry");
    throw errortype{InstallFailedUnchanged};
  }
  const std::vector<ArchiveEntry> missing = EntriesMissingFrom(package, book);
  for (std::size_t i = 0; i < missing.size() && i < kMissingEntriesNamed; ++i)
    AppendToLog(game, fmt::format("installer: {} lacks {} as {} holds it", Narrow(ManualPackagePath()),
                                  missing[i].path, Narrow(BookArchivePath())));
  if (missing.size() > kMissingEntriesNamed)
    AppendToLog(game, fmt::format("installer: ... and {} more", missing.size() - kMissingEntriesNamed));
  if (!missing.empty()) throw errortype{InstallFailedUnchanged};
}

// Adds temp's content to package.nw, then asks the archiver to test the
// package and compares its listing with book.zip's (`book`).  Failures go
// to the log.  The add leaves temp's marker out, so temp stays marked as
// ours throughout, also for a run that comes after this one was killed.
void AddBookToPackage(const GameFolder& game, const std::vector<ArchiveEntry>& book) {
  const std::string archiver = Narrow(ArchiverPath());
  const std::string package = Narrow(ManualPackagePath());
  const std::string folder = Narrow(TempFolderPath());
  const std::string log = Narrow(LogFilePath());
  const CommandResult add =
      RunArchiver(game, game.testMode ? MakeAddCommand(archiver, package, folder, log)
                                      : MakeQuietAddCommand(archiver, package, folder, log));
  RaiseIfFailed(add, InstallFailedUnchanged);
  RaiseIfFailed(TestArchive(game, ManualPackagePath(), log, true), InstallFailedUnchanged);
  CheckPackageHoldsBook(game, book);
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
  if (platform::KindOf(package) != platform::EntryKind::FILE) return state;
  state.size = fs::file_size(package, error);
  if (!error) state.changed = fs::last_write_time(package, error);
  state.present = !error;
  return state;
}

bool PackageIsWhole(const GameFolder& game) {
  return TestArchive(game, ManualPackagePath(), platform::kNullDevice, false).Succeeded();
}

// Removes the scratch files after a failure, and then the journal; where
// they cannot all be removed, the journal stays, and the next run finishes
// the work.
void CleanUpAfterFailure(const GameFolder& game) {
  try {
    RemoveScratchFiles(game, false);
    game.disk->Remove(game.At(JournalPath()));
  } catch (const errortype&) {
  } catch (const fs::filesystem_error&) {
  }
}

// The steps up to the add's verdict; answers book.zip's listing.
// Everything they raise leaves package.nw as it was.
std::vector<ArchiveEntry> PrepareInstall(const GameFolder& game) {
  platform::Console& console = *game.console;
  console.Write(kManualInstallStarting);
  console.Show(kReleasingScratchFiles);
  // From here the scratch entries are known as ours by the journal, also to
  // a run that comes after this one was killed.
  WriteJournal(game, kJournalScratch);
  ReleaseScratchFiles(game);

  console.Show(kExtractingBook);
  std::vector<ArchiveEntry> book = ExtractBook(game);

  console.Show(kBackingUpPackage);
  BackUpEnglishPackage(game);
  return book;
}

// After an add that failed with `failure` (a verdict said as for an
// unchanged package): an add that left a whole package untouched (a
// read-only manual folder, say) leaves nothing to undo, and the verdict
// stands.  Otherwise the English package goes back before anything else,
// and the verdict says so.
[[noreturn]] void UndoFailedAdd(const GameFolder& game, const PackageState& before, ErrorCode failure) {
  if (StateOf(game.At(ManualPackagePath())) == before && PackageIsWhole(game)) {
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

void RemoveArchiverFilesOrFail(const GameFolder& game) {
  for (const ArchiverFile& file : ArchiverFiles()) RemoveOrFail(game, file.path);
}

// Runs `use` with the installer's archiver (and its library) written out in
// the game folder for it alone, and removes them again.  ArchiverNotOurs
// when a file of either name is not ours.
template <typename Use>
void WithOurArchiver(const GameFolder& game, Use use) {
  RefuseArchiverNotOurs(game);
  RemoveArchiverFilesOrFail(game);
  ReleaseArchiverFiles(game);
  use();
  RemoveArchiverFilesOrFail(game);
}

bool IsWholeArchive(const GameFolder& game, const fs::path& archive) {
  return platform::KindOf(game.At(archive)) == platform::EntryKind::FILE &&
         TestArchive(game, archive, platform::kNullDevice, false).Succeeded();
}

// A backup that is not whole can never bring the English package back, and
// under its own name it would stop every later install: it goes aside, under
// a name that says so, where the player can still look at it.
void SetBrokenBackupAside(const GameFolder& game) {
  const fs::path aside = game.At(ManualFolderPath() / layout::kManualBrokenBackup);
  const platform::EntryKind kind = platform::KindOf(aside);
  if (kind == platform::EntryKind::MISSING || kind == platform::EntryKind::FILE) {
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
  const bool hasBackup = platform::KindOf(game.At(ManualBackupPath())) == platform::EntryKind::FILE;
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

// After a killed install: removes what the installer can tell as its own,
// by the same rules as an install's start (our bytes in the archiver's files
// and book.zip, the marker in temp, our own names as plain files), and says
// what it keeps.  One that is ours but cannot be removed is named for the
// player to remove, so that no run is stopped by it again.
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
  if (platform::KindOf(game.At(ManualPackagePath())) == platform::EntryKind::FILE)
    ownNames.push_back(ArchiverTempPackagePath());
  for (const fs::path& name : ownNames)
    if (present(name))
      leftovers.push_back({name, platform::KindOf(game.At(name)) == platform::EntryKind::FILE});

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

}  // namespace

void InstallManual(const GameFolder& game) {
  RefuseEntriesNotOurs(game);
  RemoveScratchFiles(game, true);
  // Each step's line is on the screen before the step starts (flushed): the
  // copy of a large package takes seconds.
  std::vector<ArchiveEntry> book;
  try {
    book = PrepareInstall(game);
    WriteJournal(game, kJournalAdding);
  } catch (...) {
    CleanUpAfterFailure(game);
    throw;
  }

  game.console->Show(kAddingBook);
  const PackageState before = StateOf(game.At(ManualPackagePath()));
  std::optional<ErrorCode> failure;
  try {
    AddBookToPackage(game, book);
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
  RemoveOrFail(game, JournalPath());
  // The package is whole and holds every translated file: only the log's
  // own words remain to judge.
  CheckInstallLog(game);
}

void FinishInterruptedInstall(const GameFolder& game) {
  const std::string step = ReadJournal(game);
  if (step.empty()) return;
  if (step == kJournalAdding) RepairPackage(game);
  RemoveOurLeftovers(game);
  RemoveOrFail(game, JournalPartPath());
  RemoveOrFail(game, JournalPath());
}

void RestoreManual(const GameFolder& game) {
  // The backup is tested before anything is changed, the log included; the
  // archiver is written out for the test only.
  RefuseOwnNamesTaken(game);
  CommandResult test;
  WithOurArchiver(game, [&] { test = TestArchive(game, ManualBackupPath(), platform::kNullDevice, false); });
  RaiseIfFailed(test, BackupNotWhole);

  RemoveOrFail(game, LogFilePath());
  // One step: package.nw is the Chinese file or the English one at every
  // moment, never missing.
  try {
    game.disk->RenameOver(game.At(ManualBackupPath()), game.At(ManualPackagePath()));
  } catch (const fs::filesystem_error&) {
    throw errortype{RenameFailed};
  }
}
