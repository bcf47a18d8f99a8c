#pragma once
// Menu choices 3 and 4: the technical manual's package.  The install keeps a
// one-time byte copy of the English package, unpacks the translated files
// with the embedded archiver and adds them to the package; the restore puts
// the copy back.  Every path is relative to the working folder, the game root.

#include <filesystem>

/// MD5 text of the English package.nw as the game ships it.
extern const char ManualPackageMd5[];
/// The questions asked when the package (choice 3) or its backup (choice 4)
/// does not have that digest.
extern const wchar_t kManualInstallPrompt[];
extern const wchar_t kManualRestorePrompt[];

/// Each accessor returns a new path on every call.
std::filesystem::path ManualFolderPath();   ///< TechnicalManual
std::filesystem::path ManualPackagePath();  ///< TechnicalManual\package.nw
std::filesystem::path ManualBackupPath();   ///< TechnicalManual\package.nw.bak
std::filesystem::path ArchiverPath();       ///< the archiver, for one install
std::filesystem::path BookArchivePath();    ///< book.zip, the translated files
std::filesystem::path TempFolderPath();     ///< temp, where book.zip is unpacked

/// Installs the translated manual files into package.nw, backing up the
/// English package first unless a backup exists.  Raises errortype: 6 when
/// a leftover or scratch file cannot be removed, 3 when the archiver or the
/// archive cannot be written out, 1 when a resource is missing, 4 or 5 from
/// the archiver's log.  In test mode a missing orveltest\book.zip lets a
/// std::filesystem::filesystem_error through.
void InstallManual();

/// Puts package.nw.bak back as package.nw and removes the log.  Raises
/// errortype 6 when the log or the package cannot be removed, 8 when the
/// rename fails.
void RestoreManual();
