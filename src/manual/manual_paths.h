#pragma once
// Every path of the technical manual's install and restore, built from the
// names in core/game_folder.h.  Each is relative to the game folder, as the
// archiver's command lines and the log show them, and each call returns a
// new path.

#include <filesystem>

std::filesystem::path ManualFolderPath();   ///< TechnicalManual
std::filesystem::path ManualPackagePath();  ///< TechnicalManual\package.nw
std::filesystem::path ManualBackupPath();   ///< TechnicalManual\package.nw.bak
/// TechnicalManual\package.nw.bak.part: the backup while it is being copied.
std::filesystem::path ManualBackupPartPath();
/// TechnicalManual\package.nw.bak.broken: a backup that a repair found not
/// whole, set aside (a later one as package.nw.bak.broken.2 and so on).
std::filesystem::path ManualBrokenBackupPath();
/// TechnicalManual\package.nw.tmp: the archiver's new package while it adds.
std::filesystem::path ArchiverTempPackagePath();
/// TechnicalManual\package.nw.undo: the backup's copy on its way to
/// becoming package.nw again when an install is undone.
std::filesystem::path ManualUndoCopyPath();

/// orvel.journal: exists while an install runs (and after it was killed),
/// saying what it is doing; and its next step while that is written.
std::filesystem::path JournalPath();
std::filesystem::path JournalPartPath();
/// orvel.journal.broken: a file under the journal's name that is no journal
/// of ours, set aside (numbered as the broken backups are).
std::filesystem::path JournalSetAsidePath();
/// orvel.log: the archiver's error log, with the installer's own lines.
std::filesystem::path LogFilePath();

/// The scratch entries: the archiver and, for the Windows archiver, the
/// library it loads; book.zip, the translated files; temp, where book.zip is
/// unpacked, and the marker in it.
std::filesystem::path ArchiverPath();
std::filesystem::path ArchiverLibraryPath();
std::filesystem::path BookArchivePath();
std::filesystem::path TempFolderPath();
std::filesystem::path ScratchMarkerPath();

/// orveltest\book.zip: the tester's translated files, in test mode.
std::filesystem::path TestBookArchivePath();
