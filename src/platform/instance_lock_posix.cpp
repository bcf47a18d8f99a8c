#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/instance_lock.h"

namespace platform {
namespace {

// An open-file-description lock: it conflicts with another description's
// lock in this process too, and with the record locks that Wine's server
// takes for the Windows program.  flock would see neither of those.
bool LockWholeFile(int fd) {
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = 0;
  range.l_len = 0;
  return fcntl(fd, F_OFD_SETLK, &range) == 0;
}

// The lock counts only while the name still leads to the locked file: a run
// that ends removes the file, and a run that opened it just before then
// would otherwise hold a lock on a file nobody else can find.
bool StillNamed(int fd, const std::filesystem::path& path) {
  struct stat opened {
  }, named{};
  return fstat(fd, &opened) == 0 && lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// Whether anything at all carries the name (a dangling link too).
bool Named(const std::filesystem::path& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

}  // namespace

LockResult InstanceLock::Acquire(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A link is not followed: the lock file of another folder, or a
    // player's file, is not ours to create, lock or remove.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0) {
      // An entry that exists but cannot be opened (another account's file
      // left behind, a folder, a link) may be the lock of a run that this
      // one cannot see: going on without a lock would let two runs install.
      return Named(file) ? LockResult::UNUSABLE : LockResult::UNAVAILABLE;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
      close(fd);
      return LockResult::UNUSABLE;
    }
    if (!LockWholeFile(fd)) {
      const int error = errno;
      close(fd);
      if (error == EAGAIN || error == EACCES) return LockResult::HELD_ELSEWHERE;
      return LockResult::UNAVAILABLE;
    }
    if (StillNamed(fd, file)) {
      path_ = file;
      handle_ = fd;
      return LockResult::ACQUIRED;
    }
    close(fd);
  }
  return LockResult::HELD_ELSEWHERE;
}

InstanceLock::~InstanceLock() {
  if (handle_ < 0) return;
  // Removed while still locked, so that no other run can lock the old file
  // after its name is gone and believe it holds the folder.
  unlink(path_.c_str());
  close(static_cast<int>(handle_));
}

}  // namespace platform
