#pragma once
// One installer per game folder.  Two installers working on the same folder
// delete each other's scratch files while the archiver reads them, so a run
// holds a lock file in the game folder from its menu to its end, and a second
// run is turned away.  The lock is the operating system's, so it goes with
// the process however that ends; the file is removed by its holder alone, on
// an orderly release: a run that is turned away must never take the file
// from the run that holds it.
//
// Both halves take the same byte-range lock: the Windows program's lock
// under Wine is a POSIX record lock on the same file, so the native and the
// Windows program also keep each other out of one folder.

#include <filesystem>

namespace platform {

enum class LockResult {
  ACQUIRED,        ///< this run holds the folder
  HELD_ELSEWHERE,  ///< another run holds it
  UNAVAILABLE,     ///< no lock file exists and none can be made (a folder nobody may write to)
  UNUSABLE,        ///< an entry of that name exists that is no lock file of ours to open (a
                   ///< folder, a link, another account's file): another run may hold it
};

class InstanceLock {
 public:
  InstanceLock() = default;
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  /// Releases the lock and removes its file.
  ~InstanceLock();

  /// Takes the lock on `file` (created when missing) without waiting.  A
  /// link under that name is never followed.
  LockResult Acquire(const std::filesystem::path& file);

 private:
  std::filesystem::path path_;
  long long handle_ = -1;  ///< a file descriptor, or a Windows HANDLE value
};

}  // namespace platform
