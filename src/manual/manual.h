#pragma once
// Menu choices 3 and 4: the technical manual's package.  The install unpacks
// the translated files with the embedded archiver, which writes the package
// with them added as a new file beside it; once that result is checked, the
// English package becomes the backup by a rename and the result takes its
// name.  The package itself is never changed in place.  The restore puts
// the backup back.  Every path is relative to the game folder.

#include "core/game_folder.h"
#include "manual/manual_paths.h"

// Every errortype raised for a failed change of a file names the file and
// holds the system's words for what failed (FileError).

/// MD5 text of the English package.nw as the game ships it.
extern const char ManualPackageMd5[];
// The questions asked when the package (choice 3) or its backup (choice 4)
// does not have that digest are kManualInstallPrompt and kManualRestorePrompt
// of core/console_texts.h.

/// Installs the translated manual files.  The archiver reads package.nw
/// and writes package.nw.new: package.nw with the book added.  That result
/// is checked against package.nw and book.zip (every old entry byte for
/// byte, every book file by its CRC) before anything else changes.  Then,
/// as DecideBackup of manual/backup_decision.h says, package.nw becomes the
/// backup (a first install, or a newer English package that the game put
/// in) or the backup stays (package.nw is a translation), and the result
/// takes package.nw's name (manual/placing.h).  At every moment package.nw
/// is a whole package, the player's or the checked result.  `englishByDigest`:
/// the digest check found package.nw to be the English package as the game
/// ships it.  Nothing is deleted that the installer did not make.  On every
/// failure the scratch files it made are removed, and package.nw is the
/// player's.  Each step is said on the game's console before it starts.
/// Raises errortype:
/// - GameFolderTooDeep, before anything else, when the game folder's path
///   is too long for the command interpreter to start the archiver there;
/// - ArchiverNotOurs, BookArchiveNotOurs, TempFolderNotOurs, OwnNameTaken
///   when a name that it would write holds a file or folder not made by the
///   installer;
/// - FileDeleteFailed when a leftover or scratch file cannot be removed;
/// - ResourceLoadFailed when a resource is missing;
/// - FileReleaseFailed when the archiver, the archive, temp or the journal
///   cannot be written out;
/// - ExtractFailed when unpacking fails, or book.zip cannot be read, holds no
///   entry or holds an entry that the archivers would unpack unlike;
/// - BackupNotWhole when an existing backup cannot be read as a ZIP archive
///   and package.nw is not known to be English;
/// - InstallFailedUnchanged when the add fails or its result is not what it
///   should be (package.nw that cannot be read among them), or the result
///   cannot take package.nw's name;
/// - BackupFailed when package.nw cannot become the backup;
/// - ArchiverTimedOut when an archiver run is still going after
///   kArchiverTimeBound of manual/archiver_run.h;
/// - OperationInterrupted when an archiver run was interrupted;
/// - UndoFailed when, on a drive without second names, package.nw was
///   renamed and could not get its name back (the journal stays, and the
///   next run finishes the placing);
/// - LogReadFailed or InstallFinishedWithErrors when the result is in place
///   but the log cannot be read or holds errors.
/// In test mode a missing orveltest\book.zip is named on the console's
/// error stream and raises RunAborted with exit code 1, after the scratch
/// files are removed.
void InstallManual(const GameFolder& game, bool englishByDigest = false);

/// Run before anything else: finishes what an install that was killed left
/// behind, by its journal.  Killed while it put its checked result in place,
/// the renames are finished (saying so on the console); otherwise package.nw
/// is the player's, and only the scratch files are removed, of temp only what
/// was unpacked into it, and the journal.  Does nothing without a journal; a
/// file under the journal's name that is no journal of ours is set aside.
/// Never raises: what it cannot finish it says in one line, with the reason
/// in the log, so that the menu always follows.  Answers whether it said
/// anything.
bool FinishInterruptedInstall(const GameFolder& game);

/// Puts package.nw.bak back as package.nw, replacing it in one step, and
/// removes the log.  The backup is the player's own package, renamed by the
/// install, and goes back as it is; a file under its name that cannot be read
/// as a ZIP archive (or none) is refused with BackupNotWhole before anything
/// is changed.  Runs no archiver.  Raises errortype OwnNameTaken when one of
/// its own names is a link or a folder, FileDeleteFailed when the log cannot
/// be removed, RenameFailed when the rename fails (package.nw then stays as
/// it was).
void RestoreManual(const GameFolder& game);
