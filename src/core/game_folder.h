#pragma once
// The game folder that an operation works in, and the seams through which
// it changes files and runs the archiver there.

#include <filesystem>
#include <string>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/files.h"

/// Every name that the installer looks for or makes in the game folder,
/// spelled once.  The paths that the subsystems build from them are
/// relative to the game folder.
namespace layout {
/// The game's data folder, which holds the text table's data file: the
/// product release names it so, an older one kOtherDataFolder.
inline constexpr wchar_t kProductDataFolder[] = L"Velmarra_Data";
inline constexpr wchar_t kOtherDataFolder[] = L"Data";
/// The Unity data file in the data folder that holds the text table.
inline constexpr wchar_t kDataFile[] = L"sharedassets0.assets";

/// The technical manual's folder, and in it the package and the names that
/// the installer gives its copies of the package.
inline constexpr wchar_t kManualFolder[] = L"TechnicalManual";
inline constexpr wchar_t kManualPackage[] = L"package.nw";
/// The English package as the player had it, kept by a rename when the
/// translation first goes in.
inline constexpr wchar_t kManualBackup[] = L"package.nw.bak";
/// The package's second name on its way to becoming the backup.
inline constexpr wchar_t kManualBackupPart[] = L"package.nw.bak.part";
/// The archiver's result: the package with the translated files, written
/// beside it and put in its place only once it is verified.
inline constexpr wchar_t kManualNewPackage[] = L"package.nw.new";

/// The installer's own files beside the game: the lock that one run holds,
/// the journal of an install (and the journal's next step while it is
/// written), and the archiver's error log.
inline constexpr wchar_t kLockFile[] = L"orvel.lock";
inline constexpr wchar_t kJournal[] = L"orvel.journal";
inline constexpr wchar_t kJournalPart[] = L"orvel.journal.part";
/// A file under the journal's name that is no journal of ours, set aside.
inline constexpr wchar_t kJournalSetAside[] = L"orvel.journal.broken";
inline constexpr wchar_t kLog[] = L"orvel.log";

/// The scratch entries of a manual install: the archiver (with the
/// system's program suffix), the translated files' archive, and the folder
/// it is unpacked into, marked as the installer's by the marker inside.  The Linux program's archiver is
/// 7-Zip's 7zzs, written under the same stem: the player guide and the
/// message of ArchiverNotOurs name the file 7za.  The Windows programs'
/// archiver is 7-Zip's 7z.exe, written under that stem too, and it loads the
/// library beside it by the library's own name.
inline constexpr wchar_t kArchiverStem[] = L"7za";
inline constexpr wchar_t kArchiverLibrary[] = L"7z.dll";
inline constexpr wchar_t kBookArchive[] = L"book.zip";
inline constexpr wchar_t kTempFolder[] = L"temp";
inline constexpr wchar_t kScratchMarker[] = L".orvel-scratch";

/// An entry of this name turns on test mode; as a folder it holds the
/// tester's table and book archive under the two names below.
inline constexpr wchar_t kTestFolder[] = L"orveltest";
inline constexpr wchar_t kTestTable[] = L"English.csv";
inline constexpr wchar_t kTestBookArchive[] = L"book.zip";

/// How the console names a file of the test folder: "orveltest\<name>", as
/// a tester on Windows would type it.
inline std::wstring ShownTestFile(const wchar_t* name) { return std::wstring(kTestFolder) + L"\\" + name; }
}  // namespace layout

/// Made once by the driver for the working folder; a test makes one for a
/// folder of its own, with a disk or an archiver that fails where it wants
/// and a console that it reads and answers.
struct GameFolder {
  /// The folder that holds Velmarra_Data and TechnicalManual.  Empty for
  /// the working folder, so that every path stays relative, as the
  /// archiver's command lines and the log show them.
  std::filesystem::path root;
  /// Whether the test folder "orveltest" was there when the run began
  /// (IsTestMode); the one answer that every operation goes by.
  bool testMode = false;
  platform::Disk* disk = nullptr;
  platform::CommandRunner* commands = nullptr;
  /// Where an operation says what it does and asks its questions.
  platform::Console* console = nullptr;

  /// `relative` inside the game folder.
  std::filesystem::path At(const std::filesystem::path& relative) const { return root / relative; }
};
