#include "manual/manual.h"

#include <fmt/format.h>

#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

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
const wchar_t kManualInstallPrompt[] =
    L"远征手册文件MD5校验失败，这可能是由于游戏版本不同，或是已经安装了汉化包引起的。"
    L"强行安装可能破环游戏文件，是否继续安装？（Y/N）:";
const wchar_t kManualRestorePrompt[] =
    L"远征手册英文备份文件MD5校验失败，这可能是由于游戏版本不同，或是备份文件损坏造成的。"
    L"强行卸载汉化可能破环游戏文件，是否继续卸载？（Y/N）:";

fs::path ManualFolderPath() { return L"TechnicalManual"; }
fs::path ManualPackagePath() { return ManualFolderPath() / L"package.nw"; }
fs::path ManualBackupPath() { return ManualFolderPath() / L"package.nw.bak"; }
fs::path ArchiverPath() { return platform::kArchiverFileName; }
fs::path BookArchivePath() { return L"book.zip"; }
fs::path TempFolderPath() { return L"temp"; }
fs::path ManualBackupPartPath() { return ManualFolderPath() / L"package.nw.bak.part"; }
fs::path ArchiverTempPackagePath() { return ManualFolderPath() / L"package.nw.tmp"; }

namespace {

using platform::CommandResult;

fs::path TestBookArchivePath() { return fs::path(L"orveltest") / L"book.zip"; }

std::string Narrow(const fs::path& path) { return platform::NarrowCommandPath(path); }

// How many missing entries the log names one by one.
constexpr std::size_t kMissingEntriesNamed = 20;

std::string Describe(const CommandResult& result) {
  switch (result.ending) {
    case CommandResult::EXITED:
      return fmt::format("ended with exit status {} and no error message", result.status);
    case CommandResult::SIGNALLED:
      return fmt::format("was ended by signal {}", result.status);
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
CommandResult RunArchiver(const std::string& line, bool explain = true) {
  const std::uintmax_t logBefore = LogSize();
  const CommandResult result = platform::g_commandRunner(line, kArchiverTimeBound);
  const bool silent = LogSize() == logBefore;
  if (explain && !result.Succeeded() && (silent || result.ending == CommandResult::TIMED_OUT))
    AppendToLog(fmt::format("installer: \"{}\" {}", line, Describe(result)));
  return result;
}

bool TimedOut(const CommandResult& result) { return result.ending == CommandResult::TIMED_OUT; }

bool IsOurResource(const fs::path& path, std::uint16_t id) {
  const EmbeddedResource resource(id);
  return HoldsPrefixOf(path, resource.data(), resource.size());
}

// In test mode book.zip is copied from the test folder, so a copy of that
// file is ours as well.
bool IsOurBookArchive() {
  if (IsOurResource(BookArchivePath(), kManualArchiveId)) return true;
  if (!IsTestMode()) return false;
  std::ifstream test(TestBookArchivePath(), std::ios::binary);
  if (!test) return false;
  const std::string bytes((std::istreambuf_iterator<char>(test)), std::istreambuf_iterator<char>());
  return HoldsPrefixOf(BookArchivePath(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void RefuseArchiverNotOurs() {
  if (EntryExists(ArchiverPath()) && !IsOurResource(ArchiverPath(), kArchiverId))
    throw errortype{ArchiverNotOurs};
}

// A player's own files under the scratch names stop the install before
// anything is deleted.  A temp without the marker is refused too, also one
// left by an install that was killed while the marker was out.
void RefuseEntriesNotOurs() {
  RefuseArchiverNotOurs();
  if (EntryExists(BookArchivePath()) && !IsOurBookArchive()) throw errortype{BookArchiveNotOurs};
  if (EntryExists(TempFolderPath()) && !IsOurScratchFolder(TempFolderPath()))
    throw errortype{TempFolderNotOurs};
}

// Removes what this install made, or at its start (`leftovers`) what an
// earlier one left, the log and a cut-short backup copy included.  Any
// file-system error is code 6.
void RemoveScratchFiles(bool leftovers) {
  try {
    fs::remove(ArchiverPath());
    fs::remove(BookArchivePath());
    if (leftovers) fs::remove(LogFilePath());
    RemoveTree(TempFolderPath());
    // The archiver's own new package, left when an add was cut off.
    fs::remove(ArchiverTempPackagePath());
    if (leftovers) fs::remove(ManualBackupPartPath());
  } catch (const fs::filesystem_error&) {
    throw errortype{FileDeleteFailed};
  }
}

// Removes one file; absence is no error, any other failure is code 6.
void RemoveOrFail(const fs::path& path) {
  std::error_code error;
  fs::remove(path, error);
  if (error) throw errortype{FileDeleteFailed};
}

// Writes out the archiver and the translated files, and makes temp with its
// marker.  Without the archiver the translated files are not written at all.
void ReleaseScratchFiles() {
  bool released = WriteResourceToFile(kArchiverId, ArchiverPath());
  if (IsTestMode()) {
    if (!platform::CopyToNewFile(TestBookArchivePath(), BookArchivePath())) {
      // A test folder without its book.zip is the tester's to mend, as a
      // missing English.csv is: said by name, and no scratch file stays.
      std::error_code error;
      const bool missing = !fs::is_regular_file(TestBookArchivePath(), error);
      RemoveScratchFiles(false);
      if (missing) AbortOnMissingTestFile(L"book.zip");
      throw errortype{FileReleaseFailed};
    }
  } else if (released) {
    released = WriteResourceToFile(kManualArchiveId, BookArchivePath());
  }
  if (!released || !MakeScratchFolder()) throw errortype{FileReleaseFailed};
}

// Unpacks book.zip into temp.  Any sign of failure stops the install here,
// before package.nw is touched.
void ExtractBook() {
  const CommandResult run = RunArchiver(MakeExtractCommand(Narrow(ArchiverPath()), Narrow(BookArchivePath()),
                                                           Narrow(TempFolderPath()), Narrow(LogFilePath())));
  if (TimedOut(run)) throw errortype{ArchiverTimedOut};
  if (!run.Succeeded()) throw errortype{ExtractFailed};
  CheckLogEmpty(ExtractFailed);
}

CommandResult TestArchive(const fs::path& archive, const std::string& log, bool explain) {
  return RunArchiver(MakeTestCommand(Narrow(ArchiverPath()), Narrow(archive), log), explain);
}

// Only the first install makes a backup: a later one must not replace the
// English file with an already translated one.  It keeps an existing backup
// only when the archiver finds it whole, and makes a new one under a
// temporary name, so that a cut-short copy never carries the backup's name.
void BackUpEnglishPackage() {
  std::error_code error;
  const bool present = fs::exists(ManualBackupPath(), error);
  if (error) throw errortype{BackupFailed};
  if (present) {
    const CommandResult test = TestArchive(ManualBackupPath(), Narrow(LogFilePath()), true);
    if (TimedOut(test)) throw errortype{ArchiverTimedOut};
    if (!test.Succeeded()) throw errortype{BackupNotWhole};
    std::wcout << L"备份文件失败，可能是之前已经有过备份，跳过该步骤。\n";
    return;
  }
  if (!platform::CopyToNewFile(ManualPackagePath(), ManualBackupPartPath())) throw errortype{BackupFailed};
  try {
    platform::RenameOver(ManualBackupPartPath(), ManualBackupPath());
  } catch (const fs::filesystem_error&) {
    fs::remove(ManualBackupPartPath(), error);  // best effort: the next install removes it too
    throw errortype{BackupFailed};
  }
}

// The outcome of adding the translated files: whether the package is whole
// and holds all of them, and whether a run was stopped at the time bound.
struct AddOutcome {
  bool whole;
  bool timedOut;
};

AddOutcome Failed(const CommandResult& run) { return {false, TimedOut(run)}; }

// Lists `archive` into `listing` (a file in temp) and reads it back.
bool ListArchive(const fs::path& archive, const fs::path& listing, std::vector<ArchiveEntry>& entries,
                 CommandResult& run) {
  run = RunArchiver(
      MakeListCommand(Narrow(ArchiverPath()), Narrow(archive), Narrow(listing), Narrow(LogFilePath())));
  if (!run.Succeeded()) return false;
  std::ifstream file(listing, std::ios::binary);
  entries = ParseArchiveListing(file);
  return true;
}

// Compares the package's listing with book.zip's: every translated file
// must be in the package with its size and CRC.  Each missing entry is
// named in the log.
AddOutcome PackageHoldsBook() {
  std::vector<ArchiveEntry> book, package;
  CommandResult run;
  if (!ListArchive(BookArchivePath(), TempFolderPath() / L"book.list", book, run)) return Failed(run);
  if (!ListArchive(ManualPackagePath(), TempFolderPath() / L"package.list", package, run)) return Failed(run);
  if (book.empty()) {
    AppendToLog("installer: the archiver's listing of " + Narrow(BookArchivePath()) + " shows no entry");
    return {false, false};
  }
  const std::vector<ArchiveEntry> missing = EntriesMissingFrom(package, book);
  for (std::size_t i = 0; i < missing.size() && i < kMissingEntriesNamed; ++i)
    AppendToLog(fmt::format("installer: {} lacks {} as {} holds it", Narrow(ManualPackagePath()),
                            missing[i].path, Narrow(BookArchivePath())));
  if (missing.size() > kMissingEntriesNamed)
    AppendToLog(fmt::format("installer: ... and {} more", missing.size() - kMissingEntriesNamed));
  return {missing.empty(), false};
}

// Adds temp's content to package.nw, then asks the archiver to test the
// package and compares its listing with book.zip's.  Failures go to the log.
AddOutcome AddBookToPackage() {
  // The add takes everything in temp: the marker must not go into the
  // package.
  if (!UnmarkScratchFolder()) throw errortype{FileDeleteFailed};
  const std::string archiver = Narrow(ArchiverPath());
  const std::string package = Narrow(ManualPackagePath());
  const std::string folder = Narrow(TempFolderPath());
  const std::string log = Narrow(LogFilePath());
  const CommandResult add = RunArchiver(IsTestMode() ? MakeAddCommand(archiver, package, folder, log)
                                                     : MakeQuietAddCommand(archiver, package, folder, log));
  // Should the marker not come back, this install still removes temp below;
  // only an install cut off here leaves temp unmarked, and the next one then
  // refuses it rather than guess.
  (void)MarkScratchFolder();
  if (!add.Succeeded()) return Failed(add);
  const CommandResult test = TestArchive(ManualPackagePath(), log, true);
  if (!test.Succeeded()) return Failed(test);
  return PackageHoldsBook();
}

}  // namespace

void InstallManual() {
  RefuseEntriesNotOurs();
  RemoveScratchFiles(true);
  // Each step's line is on the screen before the step starts (std::endl):
  // the copy of a large package takes seconds.
  std::wcout << L"开始安装汉化。这可能需要较长的时间，请坐和放宽^_^\n";
  std::wcout << L"正在释放汉化所需临时文件..." << std::endl;
  ReleaseScratchFiles();

  std::wcout << L"正在解压中文汉化数据..." << std::endl;
  ExtractBook();

  std::wcout << L"正在备份英文文件..." << std::endl;
  BackUpEnglishPackage();

  std::wcout << L"正在安装汉化文件..." << std::endl;
  const AddOutcome outcome = AddBookToPackage();

  std::wcout << L"正在清理临时文件..." << std::endl;
  RemoveScratchFiles(false);
  if (outcome.timedOut) throw errortype{ArchiverTimedOut};
  CheckInstallLog();
  // The log may have missed our line (a full disk): the outcome decides too.
  if (!outcome.whole) throw errortype{InstallFinishedWithErrors};
}

void RestoreManual() {
  // The backup is tested before anything is changed, the log included; the
  // archiver is written out for the test only.
  RefuseArchiverNotOurs();
  RemoveOrFail(ArchiverPath());
  if (!WriteResourceToFile(kArchiverId, ArchiverPath())) throw errortype{FileReleaseFailed};
  const CommandResult test = TestArchive(ManualBackupPath(), platform::kNullDevice, false);
  RemoveOrFail(ArchiverPath());
  if (TimedOut(test)) throw errortype{ArchiverTimedOut};
  if (!test.Succeeded()) throw errortype{BackupNotWhole};

  RemoveOrFail(LogFilePath());
  // One step: package.nw is the Chinese file or the English one at every
  // moment, never missing.
  try {
    platform::RenameOver(ManualBackupPath(), ManualPackagePath());
  } catch (const fs::filesystem_error&) {
    throw errortype{RenameFailed};
  }
}
