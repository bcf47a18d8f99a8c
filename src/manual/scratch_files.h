#pragma once
// The scratch entries of a manual install in the game folder, their whole
// life: the archiver (on Windows with the library it loads), book.zip and
// the folder temp; what they are, whether an entry of their name is the
// installer's own, writing them out and removing them.  Players keep files
// of their own under such common names, so the installer deletes an entry
// only when it can tell that it made it: temp by a marker file inside, the
// files by their bytes.  The installer's other names (the log, the journal,
// the copies of the package) are checked here too before anything is
// written.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/game_folder.h"
#include "manual/manual_paths.h"
#include "platform/files.h"

/// One file of the archiver in the game folder, and the resource it is
/// written from.
struct ArchiverFile {
  std::filesystem::path path;
  std::uint16_t resource;
};

/// The archiver's files, the program first: the Windows archiver's library
/// (7z.dll) follows it, and goes wherever the program goes, by the same
/// rules.  The Linux archiver is one file.
std::vector<ArchiverFile> ArchiverFiles();

/// True when an entry of that name exists in any form (a dangling link, or
/// one whose state cannot even be read, counts as existing).
bool EntryExists(const std::filesystem::path& path);

/// True when `folder` is a folder, not a link, holding the marker.
bool IsOurScratchFolder(const std::filesystem::path& folder);

/// True when `path` is a regular file whose bytes are the first bytes of
/// `data`: a whole or a cut-short write of those bytes (the empty file
/// included).
bool HoldsPrefixOf(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

/// Stops an install before anything is deleted or written where a name it
/// would use is not the installer's: ArchiverNotOurs, BookArchiveNotOurs,
/// TempFolderNotOurs for a scratch name holding a player's entry (a temp
/// without the marker too), OwnNameTaken where one of the installer's own
/// names is a link or a folder.
void RefuseEntriesNotOurs(const GameFolder& game);

/// OwnNameTaken where one of the installer's own names other than the
/// scratch entries is a link or a folder: writing or removing it would
/// change what is not ours, maybe outside the game folder.
void RefuseOwnNamesTaken(const GameFolder& game);

/// Writes out the archiver, and book.zip (in test mode a copy of the test
/// folder's), and makes temp with its marker.  FileReleaseFailed when one
/// cannot be written; in test mode a missing orveltest\book.zip is named on
/// the console's error stream and raises RunAborted (exit code 1), after
/// the scratch files are removed.
void ReleaseScratchFiles(const GameFolder& game);

/// Creates temp in the game folder and its marker, through the game's disk.
/// Raises errortype FileReleaseFailed when either cannot be made.
void MakeScratchFolder(const GameFolder& game);

/// Removes what an install made, or at its start (`leftovers`) what an
/// earlier one left, the log and the cut-short copies of the package
/// included.  The archiver's new package goes too while package.nw is
/// there (without it, it may be the only whole copy).  FileDeleteFailed,
/// naming the entry, when one cannot be removed.
void RemoveScratchFiles(const GameFolder& game, bool leftovers);

/// After a killed install: removes what the installer can tell as its own,
/// by the same rules as an install's start, and says on the console each
/// entry that it keeps.  One that is ours but cannot be removed is named
/// for the player to remove, so that no run is stopped by it again.
void RemoveOurLeftovers(const GameFolder& game);

/// Writes out the archiver's files for one use; ArchiverNotOurs when a file
/// of either name is not ours, FileDeleteFailed or FileReleaseFailed.
void ReleaseArchiverFilesAlone(const GameFolder& game);
/// Removes the archiver's files; FileDeleteFailed.
void RemoveArchiverFiles(const GameFolder& game);

/// Runs `use` with the installer's archiver (and its library) written out in
/// the game folder for it alone, and removes them again.
template <typename Use>
void WithOurArchiver(const GameFolder& game, Use use) {
  ReleaseArchiverFilesAlone(game);
  use();
  RemoveArchiverFiles(game);
}

/// Removes `path` and everything below it through `disk`; absence is no
/// error, and any entry that cannot be removed raises
/// std::filesystem::filesystem_error.  A link is never followed, nor
/// removed: it raises that error too.  A folder's scratch marker goes last.
void RemoveTree(platform::Disk& disk, const std::filesystem::path& path);
