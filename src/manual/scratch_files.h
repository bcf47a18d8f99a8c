#pragma once
// The scratch entries of a manual install in the game folder: the archiver
// (on Windows with the library it loads), book.zip and the folder temp.
// Players keep files of their own under such common names, so the installer
// deletes an entry only when it can tell that it made it: temp by a marker
// file inside, the files by their bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/game_folder.h"
#include "platform/files.h"

/// The scratch entries, relative to the game folder; each call returns a new
/// path.
std::filesystem::path ArchiverPath();     ///< the archiver, for one install
std::filesystem::path BookArchivePath();  ///< book.zip, the translated files
std::filesystem::path TempFolderPath();   ///< temp, where book.zip is unpacked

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

/// The empty file that marks temp as the installer's own, relative to the
/// game folder.
std::filesystem::path ScratchMarkerPath();

/// True when an entry of that name exists in any form (a dangling link, or
/// one whose state cannot even be read, counts as existing).
bool EntryExists(const std::filesystem::path& path);

/// True when `folder` is a folder, not a link, holding the marker.
bool IsOurScratchFolder(const std::filesystem::path& folder);

/// True when `path` is a regular file whose bytes are the first bytes of
/// `data`: a whole or a cut-short write of those bytes (the empty file
/// included).
bool HoldsPrefixOf(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

/// Creates temp in the game folder and its marker, through the game's disk.
/// Raises errortype FileReleaseFailed when either cannot be made.
void MakeScratchFolder(const GameFolder& game);

/// Removes `path` and everything below it through `disk`; absence is no
/// error, and any entry that cannot be removed raises
/// std::filesystem::filesystem_error.  A link is never followed, nor
/// removed: it raises that error too.  A folder's scratch marker goes last.
void RemoveTree(platform::Disk& disk, const std::filesystem::path& path);
