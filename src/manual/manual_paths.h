#pragma once
// Every path of the technical manual's install and restore, built from the
// names in core/game_folder.h.  Each is relative to the game folder, as the
// archiver's command lines and the log show them, and each call returns a
// new path.

#include <filesystem>

std::filesystem::path ManualFolderPath();   ///< TechnicalManual
std::filesystem::path ManualPackagePath();  ///< TechnicalManual\package.nw
std::filesystem::path ManualBackupPath();   ///< TechnicalManual\package.nw.bak
/// TechnicalManual\package.nw.bak.part: the package's second name on its
/// way to becoming the backup.
std::filesystem::path ManualBackupPartPath();
/// TechnicalManual\package.nw.new: the archiver's result, until it is
/// verified and takes package.nw's name.
std::filesystem::path ManualNewPackagePath();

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
