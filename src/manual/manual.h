#pragma once
// Menu choices 3 and 4: the technical manual's package.  The install keeps a
// one-time byte copy of the English package, unpacks the translated files
// with the embedded archiver and adds them to the package; the restore puts
// the copy back.  Every path is relative to the game folder.

#include "core/game_folder.h"
#include "manual/manual_paths.h"

// Every errortype raised for a failed change of a file names the file and
// holds the system's words for what failed (FileError).

/// MD5 text of the English package.nw as the game ships it.
extern const char ManualPackageMd5[];
// The questions asked when the package (choice 3) or its backup (choice 4)
// does not have that digest are kManualInstallPrompt and kManualRestorePrompt
// of core/console_texts.h.

/// Installs the translated manual files into package.nw, backing up the
/// English package first.  A whole backup from an earlier install is kept
/// unless package.nw holds none of the book's files (by their sizes and
/// CRCs in its ZIP directory) and differs from it: an English package that
/// the game put in since then replaces it, so that a restore brings back
/// the game's newer package.  Nothing is deleted
/// that the installer did not make, and package.nw is not touched until the
/// translated files are unpacked and the backup is whole.  When the add or
/// its checks fail, the English package is put back from the backup.  With
/// `englishByDigest` (the digest check found package.nw to be the English
/// package as the game ships it, which proves it whole) the archiver does not
/// test the package before it is copied.  The result is checked against the
/// package as it was and book.zip before the run says done.  On
/// every failure the scratch files it made are removed.  Each step is said
/// on the game's console before it starts.  Raises errortype:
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
///   entry or holds a symbolic link (nothing is unpacked then);
/// - PackageNotWhole when package.nw is not whole before it is backed up;
/// - BackupNotWhole when an existing backup that is kept is not whole;
/// - BackupFailed when the backup cannot be made;
/// - ArchiverTimedOut when an archiver run is still going after
///   kArchiverTimeBound of manual/archiver_run.h (the English package put back when it was the
///   add's);
/// - OperationInterrupted when a run was interrupted before the add, or
///   during it without touching package.nw;
/// - InstallUndone (InterruptedInstallUndone) when the add or its checks
///   failed (were interrupted) and the English package is back;
/// - InstallFailedUnchanged when they failed without touching a whole
///   package, which stays as it was;
/// - UndoFailed when the English package could not be put back (the
///   journal stays, for the next run);
/// - LogReadFailed or InstallFinishedWithErrors when the package is whole
///   and holds the translation but the log cannot be read or holds errors.
/// In test mode a missing orveltest\book.zip is named on the console's
/// error stream and raises RunAborted with exit code 1, after the scratch
/// files are removed.
void InstallManual(const GameFolder& game, bool englishByDigest = false);

/// Run before anything else: finishes what an install that was killed left
/// behind, by its journal.  Killed while it changed package.nw, the English
/// package is put back from the backup that the journal recorded (saying so
/// on the console), and from no other file; its scratch files are removed,
/// of temp only what was unpacked into it, and the journal.  Does nothing
/// without a journal; a file under the journal's name that is no journal of
/// ours (too long to be one, say) is set aside.  Never raises: what it
/// cannot finish it says in one line, with the reason in the log, so that
/// the menu always follows.  Answers whether it said anything.
bool FinishInterruptedInstall(const GameFolder& game);

/// Puts package.nw.bak back as package.nw, replacing it in one step, and
/// removes the log.  A backup that fails the archiver's test is refused
/// before anything is changed.  Raises errortype GameFolderTooDeep as
/// InstallManual does, ArchiverNotOurs when a file
/// named like the archiver is not the installer's, OwnNameTaken when one of
/// its own names is a link or a folder, FileReleaseFailed when the archiver
/// cannot be written out, BackupNotWhole when the backup is not whole,
/// ArchiverTimedOut or OperationInterrupted when its test does not end so,
/// FileDeleteFailed when the log or the archiver cannot be removed,
/// RenameFailed when the rename fails (package.nw then stays as it was).
void RestoreManual(const GameFolder& game);
