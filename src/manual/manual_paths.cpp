#include "manual/manual_paths.h"

#include "core/game_folder.h"
#include "platform/command.h"

namespace fs = std::filesystem;

fs::path ManualFolderPath() { return layout::kManualFolder; }
fs::path ManualPackagePath() { return ManualFolderPath() / layout::kManualPackage; }
fs::path ManualBackupPath() { return ManualFolderPath() / layout::kManualBackup; }
fs::path ManualBackupPartPath() { return ManualFolderPath() / layout::kManualBackupPart; }
fs::path ManualNewPackagePath() { return ManualFolderPath() / layout::kManualNewPackage; }

fs::path JournalPath() { return layout::kJournal; }
fs::path JournalPartPath() { return layout::kJournalPart; }
fs::path JournalSetAsidePath() { return layout::kJournalSetAside; }
fs::path LogFilePath() { return layout::kLog; }

fs::path ArchiverPath() { return std::wstring(layout::kArchiverStem) + platform::kProgramFileSuffix; }
fs::path ArchiverLibraryPath() { return layout::kArchiverLibrary; }
fs::path BookArchivePath() { return layout::kBookArchive; }
fs::path TempFolderPath() { return layout::kTempFolder; }
fs::path ScratchMarkerPath() { return TempFolderPath() / layout::kScratchMarker; }

fs::path TestBookArchivePath() { return fs::path(layout::kTestFolder) / layout::kTestBookArchive; }
