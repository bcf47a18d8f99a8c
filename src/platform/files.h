#pragma once
// File operations whose behaviour differs between Windows and POSIX.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <istream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace platform {

/// Opens `path` for reading in text mode: a CR LF pair arrives as a single
/// LF, as the Windows C runtime delivers it.  The stream is in a failed state
/// when the file cannot be opened.
std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path);

/// Creates `path` and writes the `size` bytes to it.  Never replaces or
/// truncates an existing file.  Answers the system's error when the file
/// cannot be created, or when not every byte reached it (a full disk, say):
/// a file it created is then removed again; an empty error on success.  A
/// program image (an ELF executable) is created executable.
std::error_code WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

/// Copies `from` to a new file `to` and flushes the copy to the disk.  Never
/// replaces or truncates an existing `to`.  Succeeds (an empty error) only
/// when the copy holds exactly as many bytes as `from` had when the copy
/// began, and the system has them on the disk; otherwise a `to` that it
/// created is removed again, so that a partial copy is never left behind,
/// and the answer is the system's error (EIO's for a copy cut short).
std::error_code CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to);

/// What the C runtime said of the last stream operation that failed: its
/// errno, or EIO where it set none (a short read says nothing).  Clear errno
/// before the operation.
std::error_code LastStreamError();

/// Asks the system to put what it holds of the file `path` on the disk.
/// Answers the system's error when it cannot.
std::error_code FlushToDisk(const std::filesystem::path& path);

/// Renames `from` to `to` in one step, replacing an existing `to`: at every
/// moment `to` is either the old file or the new one.  Raises
/// std::filesystem::filesystem_error on failure, and `to` is then unchanged.
void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to);

/// What a name is, seen without following a link.
enum class EntryKind {
  MISSING,  ///< nothing carries the name (or its state cannot be read at all)
  FILE,     ///< a regular file
  FOLDER,   ///< a folder
  LINK,     ///< a symbolic link (a dangling one too) or another reparse point
  OTHER,    ///< a device, a pipe, a socket
};

/// The kind of entry at `path`.  Under Wine a Unix symbolic link to a file
/// looks like the file itself to the Windows program, and deleting it
/// deletes the file it leads to; the Windows half still tells it apart (by
/// where the opened file really lies), so that no operation of the
/// installer follows a link out of the game folder.
EntryKind KindOf(const std::filesystem::path& path);

/// `path` in a form that every file function takes whatever its length.
/// Windows limits a plain path to 260 characters, and an archive may hold
/// deeper entries than that: a path that long gets the "\\?\\" form of its
/// full path there.  Shorter paths, and every path elsewhere, stay as they
/// are.
std::filesystem::path ReachablePath(const std::filesystem::path& path);

/// Removes the file or empty folder `path`; absence is no error.  Raises
/// std::filesystem::filesystem_error on any other failure.  Takes the long
/// form of ReachablePath (the C runtime's file status on Windows does not,
/// and std::filesystem::remove would then report a removal that never
/// happened).
void RemoveEntry(const std::filesystem::path& path);

/// The names of `relative` from its first to its last, one for each folder
/// on the way and one for the entry itself (a trailing separator adds none).
/// Empty when `relative` could lead anywhere but below a folder it is
/// joined to: an absolute path, a drive, a "." or "..", or no name at all.
std::vector<std::filesystem::path> NamesBelow(const std::filesystem::path& relative);

/// The kind of entry at `root` joined with `relative`, seen without following
/// a link anywhere on the way: LINK when one of the folders on the way is a
/// link (what lies beyond it is not below `root`), MISSING when one is
/// missing or no folder.  OTHER when `relative` does not lead below `root`
/// (NamesBelow).  `root` itself is taken as it is, links and all.
EntryKind KindBelow(const std::filesystem::path& root, const std::filesystem::path& relative);

/// Removes the file or empty folder at `root` joined with `relative`, going
/// down from `root` through each folder on the way without following a
/// link; absence (of the entry or of a folder on the way) is no error.  A
/// link anywhere in `relative` is neither followed nor removed (under Wine
/// removing one can remove what it leads to), and a `relative` that does not
/// lead below `root` is refused: each raises
/// std::filesystem::filesystem_error, as any other failure does.  Takes a
/// path of any length.
void RemoveBelow(const std::filesystem::path& root, const std::filesystem::path& relative);

/// The entries of the folder `folder` (not "." nor ".."), each as `folder`
/// joined with its name.  Raises std::filesystem::filesystem_error when the
/// folder cannot be read.  Takes the long form of ReachablePath, which the
/// C runtime's folder reading on Windows does not.
std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder);

/// The changes that an install makes to the game folder, behind one face so
/// that a test can make any of them fail.  The real disk is RealDisk.  Every
/// operation reports a failure alike: it raises
/// std::filesystem::filesystem_error naming the path concerned and holding
/// the system's error.
class Disk {
 public:
  virtual ~Disk() = default;
  /// As platform::WriteNewFile.
  virtual void WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data,
                            std::size_t size) = 0;
  /// As platform::CopyToNewFile; the error names `to`.
  virtual void CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  /// As platform::FlushToDisk.
  virtual void FlushToDisk(const std::filesystem::path& path) = 0;
  /// As platform::RenameOver.
  virtual void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  /// Gives the file `from` the second name `to` (a hard link), which must
  /// be free.  Fails where the file system keeps no second names (FAT32 and
  /// exFAT drives, some network shares).
  virtual void Link(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
  /// Creates the folder `path`; an entry of that name that exists already
  /// is a failure too.
  virtual void MakeFolder(const std::filesystem::path& path) = 0;
  /// Removes a file or an empty folder; absence is no error.  A link is not
  /// removed (under Wine that would delete what it leads to): that is a
  /// failure too.
  virtual void Remove(const std::filesystem::path& path) = 0;
  /// As platform::RemoveBelow.
  virtual void RemoveBelow(const std::filesystem::path& root, const std::filesystem::path& relative) = 0;
  /// Appends `line` and the system's line end (CR LF on Windows) to the
  /// file `path`, creating it when missing.
  virtual void AppendLine(const std::filesystem::path& path, const std::string& line) = 0;
  /// Opens the existing file `path` to be read and changed in place, in
  /// binary.
  virtual std::unique_ptr<std::fstream> OpenForUpdate(const std::filesystem::path& path) = 0;
};

/// The file system itself.
class RealDisk : public Disk {
 public:
  void WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) override;
  void CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void FlushToDisk(const std::filesystem::path& path) override;
  void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void Link(const std::filesystem::path& from, const std::filesystem::path& to) override;
  void MakeFolder(const std::filesystem::path& path) override;
  void Remove(const std::filesystem::path& path) override;
  void RemoveBelow(const std::filesystem::path& root, const std::filesystem::path& relative) override;
  void AppendLine(const std::filesystem::path& path, const std::string& line) override;
  std::unique_ptr<std::fstream> OpenForUpdate(const std::filesystem::path& path) override;
};

}  // namespace platform
