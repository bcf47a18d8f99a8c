#pragma once
// Menu choices 3 and 4: the technical manual's package.  The install keeps a
// one-time byte copy of the English package, unpacks the translated files
// with the embedded archiver and adds them to the package; the restore puts
// the copy back.  Every path is relative to the game folder.

#include <chrono>
#include <filesystem>

#include "core/game_folder.h"

/// MD5 text of the English package.nw as the game ships it.
extern const char ManualPackageMd5[];
// The questions asked when the package (choice 3) or its backup (choice 4)
// does not have that digest are kManualInstallPrompt and kManualRestorePrompt
// of core/console_texts.h.

/// Each accessor returns a new path on every call.
std::filesystem::path ManualFolderPath();   ///< TechnicalManual
std::filesystem::path ManualPackagePath();  ///< TechnicalManual\package.nw
std::filesystem::path ManualBackupPath();   ///< TechnicalManual\package.nw.bak
std::filesystem::path ArchiverPath();       ///< the archiver, for one install
std::filesystem::path BookArchivePath();    ///< book.zip, the translated files
std::filesystem::path TempFolderPath();     ///< temp, where book.zip is unpacked
/// TechnicalManual\package.nw.bak.part: the backup while it is being copied.
std::filesystem::path ManualBackupPartPath();
/// TechnicalManual\package.nw.tmp: the archiver's new package while it adds.
std::filesystem::path ArchiverTempPackagePath();

/// How long one archiver run may take before it is stopped.
constexpr std::chrono::minutes kArchiverTimeBound{30};

/// Installs the translated manual files into package.nw, backing up the
/// English package first unless a whole backup exists.  Nothing is deleted
/// that the installer did not make, and package.nw is not touched until the
/// translated files are unpacked and the backup is whole.  Raises errortype:
/// 14, 13, 12 when a scratch name holds a file or folder not made by the
/// installer; 6 when a leftover or scratch file cannot be removed; 1 when a
/// resource is missing; 3 when the archiver, the archive or temp cannot be
/// written out; 17 when unpacking fails; 10 when an existing backup is not
/// whole; 11 when the backup cannot be made; 18 when an archiver run is
/// still going after kArchiverTimeBound; 4 or 5 when the log cannot be read,
/// holds errors, or the package fails the archiver's test or lacks a
/// translated file.  In test mode a missing orveltest\book.zip is named on
/// the standard error stream and raises aborttype with exit code 1, after
/// the scratch files are removed.
void InstallManual(const GameFolder& game);

/// Puts package.nw.bak back as package.nw, replacing it in one step, and
/// removes the log.  A backup that fails the archiver's test is refused
/// before anything is changed.  Raises errortype 14 when a file named like
/// the archiver is not the installer's, 3 when the archiver cannot be
/// written out, 10 when the backup is not whole, 18 when its test does not
/// end, 6 when the log or the archiver cannot be removed, 8 when the rename
/// fails (package.nw then stays as it was).
void RestoreManual(const GameFolder& game);
