#pragma once
// The game folder that an operation works in, and the seams through which
// it changes files and runs the archiver there.

#include <filesystem>

#include "platform/command.h"
#include "platform/console.h"
#include "platform/files.h"

/// Where the game and the installer's tester keep their files in the game
/// folder, spelled once for every part of the installer that looks for
/// them.  The manual's package, its backup and the scratch entries are
/// named beside the code that makes them (manual/).
namespace layout {
/// The game's data folder, which holds the text table's data file: the
/// product release names it so, an older one kOtherDataFolder.
inline constexpr wchar_t kProductDataFolder[] = L"Velmarra_Data";
inline constexpr wchar_t kOtherDataFolder[] = L"Data";
inline constexpr wchar_t kManualFolder[] = L"TechnicalManual";
/// An entry of this name turns on test mode; as a folder it holds the
/// tester's table and book archive under the two names below.
inline constexpr wchar_t kTestFolder[] = L"orveltest";
inline constexpr wchar_t kTestTable[] = L"English.csv";
inline constexpr wchar_t kTestBookArchive[] = L"book.zip";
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
