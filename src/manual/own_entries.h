#pragma once
// Every name that the installer makes or may meet in the game folder, in one
// table: how an entry of that name is known to be the installer's own, at
// which moments it is removed and what must hold first, and what an
// operation is refused as when the entry is not ours.  The refusal at an
// install's start, the clean-ups after an install, the repair after a killed
// one and the restore all go by the table; nothing else decides whether an
// entry is ours or lists names to remove.  Players keep files of their own
// under such common names (temp, book.zip), so the installer deletes an
// entry only when it can tell that it made it: temp by a marker file inside,
// the written-out files by their bytes, its other names by being plain files.
// The marker proves temp ours, not all that it holds: what a run left in it
// is removed by the marker's list of what was unpacked, and nothing else.
// The lock (orvel.lock) is not here: it is never removed, and the lock
// itself refuses a name it cannot hold.
//
// The scratch entries' whole life is here too: writing them out and
// removing them.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "core/errors.h"
#include "core/game_folder.h"
#include "manual/manual_paths.h"
#include "platform/files.h"

/// How an entry of a row's name is known to be the installer's own.
enum class OwnMark {
  /// A regular file holding the first bytes of the row's resource: a whole
  /// write of it or one cut short (the empty file included).
  RESOURCE_BYTES,
  /// As RESOURCE_BYTES for the book's resource; in test mode the bytes of
  /// the tester's book count too, but never the tester's own file reached
  /// through a link or a second name (deleting it would delete their only
  /// one).
  BOOK_BYTES,
  /// A folder, not a link, holding the scratch marker.
  MARKED_FOLDER,
  /// A regular file: the name is the installer's own, and only a link, a
  /// folder or a device under it is somebody else's.
  PLAIN_FILE,
  /// A file that the installer set aside for the player to look at: under
  /// the row's name or the first free numbered one (name.2, name.3 ...), so
  /// that one set aside never replaces another.  Never removed.
  SET_ASIDE,
};

/// The moments at which the installer removes entries, one bit each.
enum OwnMoment : unsigned {
  /// An earlier run's leftovers, removed before an install writes anything.
  AT_INSTALL_START = 1u << 0,
  /// An install's scratch entries, after it failed (package.nw the
  /// player's).
  AFTER_FAILURE = 1u << 1,
  /// An install's scratch entries, after its checked result took
  /// package.nw's name.
  AFTER_SUCCESS = 1u << 2,
  /// What a killed install left, after its journal was read and a placing
  /// it had begun was finished.
  AT_REPAIR = 1u << 3,
  /// The journal, once nothing is left that a later run would finish.
  AT_JOURNAL_END = 1u << 4,
  /// One entry that an operation removes by its name before it writes it
  /// or after it used it (RemoveOwnEntry): whatever the row's moments.
  ONE_ENTRY = 1u << 5,
};

/// What must hold before an entry may be removed.
enum class OwnGuard {
  NONE,
  /// package.nw is a regular file.  Without it the entry may be the only
  /// copy of a package: the result, or the player's package on its way to
  /// the backup, on a drive that keeps no second names.
  PACKAGE_PRESENT,
};

/// The operations that refuse to start while an entry of a row's name is
/// not ours, one bit each.
enum OwnUser : unsigned {
  INSTALL = 1u << 0,
  RESTORE = 1u << 1,
};

/// One name of the game folder and its rules.
struct OwnEntry {
  /// Relative to the game folder.
  std::filesystem::path path;
  OwnMark mark;
  /// The resource that a RESOURCE_BYTES entry is written from.
  std::uint16_t resource;
  /// The OwnMoment bits at which an entry of that name is removed.
  unsigned removedAt;
  OwnGuard guard;
  /// The OwnUser bits of the operations that refuse to start while an
  /// entry of that name is there and not ours...
  unsigned refusedBy;
  /// ...and what they refuse it as.
  ErrorCode notOurs;
};

/// The table, in the order in which entries are removed: the archiver and
/// its library first (nothing can run without them), the journal last (it
/// says that what is before it is ours, until it is all gone).
const std::vector<OwnEntry>& OwnEntries();

/// The row of `path`; every name that the installer removes has one.  A
/// numbered name of a SET_ASIDE row is that row's.
const OwnEntry& OwnEntryOf(const std::filesystem::path& path);

/// The name under which a file is set aside by `path`'s SET_ASIDE row: the
/// row's name or the first free numbered one.  Empty when all are taken.
std::filesystem::path SetAsideName(const GameFolder& game, const std::filesystem::path& path);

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

/// True when `path` is a regular file whose bytes are the first bytes of
/// `data`: a whole or a cut-short write of those bytes (the empty file
/// included).
bool HoldsPrefixOf(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

/// True when the entry of `row`'s name in the game folder is ours by the
/// row's mark (false when there is none).
bool IsOurs(const GameFolder& game, const OwnEntry& row);

/// True when the name `path` is free or holds our own entry: the installer
/// may write or rename onto it.
bool IsFreeOrOurs(const GameFolder& game, const std::filesystem::path& path);

/// Stops `user` before anything is deleted or written where one of its
/// names holds an entry that is not ours: raises the row's code (such as
/// ArchiverNotOurs, or OwnNameTaken for a link or folder under one of the
/// installer's file names), naming the entry.
void RefuseEntriesNotOurs(const GameFolder& game, OwnUser user);

/// What is true of a row's entry when a removal is decided.
struct EntryFacts {
  bool exists = false;
  /// Ours by the row's mark; asked only at AT_REPAIR and of temp.
  bool ours = false;
  bool packagePresent = false;  ///< package.nw is a regular file
};

/// What is done with a row's entry at a moment.
enum class Removal {
  NONE,             ///< left alone
  REMOVE,           ///< the file (or the empty folder) goes
  REMOVE_TREE,      ///< temp as this run made it: all of it
  REMOVE_UNPACKED,  ///< an earlier run's temp: what its marker lists
  KEEP_NOT_OURS,    ///< at a repair: kept, and the player told so
};

/// The one decision of every removal of ours: at the install's start, in
/// its clean-ups, at the repair and at the journal's end.  The row's moment
/// and guard come first; an install's own moments remove what it made
/// without asking again; a repair removes only what is there and ours.
Removal RemovalOf(const OwnEntry& row, OwnMoment moment, const EntryFacts& facts);

/// Removes every entry of the rows removed at `moment`, as RemovalOf says,
/// in the table's order.  FileDeleteFailed, naming the entry, when one
/// cannot be removed; the entries after it stay.  TempFolderNotOurs where
/// an earlier run's temp holds files that it did not unpack.
void RemoveOwnEntries(const GameFolder& game, OwnMoment moment);

/// Removes the one entry `path` as RemovalOf says after a failure;
/// `failure`, naming it, when it cannot be removed.
void RemoveOwnEntry(const GameFolder& game, const std::filesystem::path& path,
                    ErrorCode failure = FileDeleteFailed);

/// After a killed install (its journal read): removes what RemovalOf says
/// at AT_REPAIR, and says
/// on the console each entry that it keeps as not ours.  One that is ours
/// but cannot be removed is named for the player to remove, so that no run
/// is stopped by it again.  Of temp only what its marker lists goes; temp
/// stays, said in one line, while it holds anything else.
void RemoveOurLeftovers(const GameFolder& game);

/// Writes out the archiver, and book.zip (in test mode a copy of the test
/// folder's), and makes temp with its marker.  FileReleaseFailed when one
/// cannot be written; in test mode a missing orveltest\book.zip is named on
/// the console's error stream and raises RunAborted (exit code 1), after
/// the scratch files are removed.
void ReleaseScratchFiles(const GameFolder& game);

/// Creates temp in the game folder and its marker, through the game's disk.
/// The marker lists the entries of book.zip (when it can be read): what the
/// unpacking will write into temp, and all that a later run may remove of
/// it.  Raises errortype FileReleaseFailed when either cannot be made.
void MakeScratchFolder(const GameFolder& game);

/// Removes what an earlier run unpacked into temp, by its marker's list (a
/// marker of an earlier version lists nothing: the pack's own book stands
/// for it), then temp itself when nothing else is in it.  Anything else in
/// temp stays, and so does temp, without the marker: it is the player's
/// from then on.  A listed name that a link in temp leads to is not what
/// was unpacked: nothing is removed through the link, which stays with
/// temp.  Answers whether temp is gone; raises
/// std::filesystem::filesystem_error when an entry cannot be removed.
bool RemoveUnpackedFiles(const GameFolder& game);

/// Removes `path` and everything below it through `disk`; absence is no
/// error, and any entry that cannot be removed raises
/// std::filesystem::filesystem_error.  A link below `path`'s own folder is
/// never followed, nor removed: it raises that error too.  A folder's
/// scratch marker goes last.
void RemoveTree(platform::Disk& disk, const std::filesystem::path& path);
