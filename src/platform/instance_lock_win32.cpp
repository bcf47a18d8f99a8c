#include <windows.h>

#include "platform/files.h"
#include "platform/instance_lock.h"

namespace platform {
namespace {

// Never with delete-on-close: a run that is turned away closes the file
// again, and that must not remove the lock of the run that holds it.
HANDLE OpenLockFile(const std::filesystem::path& file) {
  return CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

bool Identify(HANDLE handle, BY_HANDLE_FILE_INFORMATION& info) {
  return GetFileInformationByHandle(handle, &info) != 0;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

// The lock counts only while the name still leads to the locked file: the
// holder removes the file as it ends, and a run that opened it just before
// then would otherwise hold a lock on a file nobody else can find.
bool StillNamed(const BY_HANDLE_FILE_INFORMATION& locked, const std::filesystem::path& file) {
  HANDLE named =
      CreateFileW(file.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool same = Identify(named, info) && SameFile(info, locked);
  CloseHandle(named);
  return same;
}

constexpr DWORD kNotAFile = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;

}  // namespace

LockResult InstanceLock::Acquire(const std::filesystem::path& file) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    // A link is not followed (under Wine the open below would create or
    // lock the file it leads to), and is no lock file of ours.
    const EntryKind kind = KindOf(file);
    if (kind != EntryKind::FILE && kind != EntryKind::MISSING) return LockResult::UNUSABLE;
    HANDLE handle = OpenLockFile(file);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      const DWORD attributes = GetFileAttributesW(file.c_str());
      if (attributes == INVALID_FILE_ATTRIBUTES) return LockResult::UNAVAILABLE;
      if (attributes & kNotAFile) return LockResult::UNUSABLE;
      // A file whose removal is pending cannot be opened for a moment: the
      // run that held it is just ending.  Denied for longer, it is a file
      // this account may not open.
      if (error == ERROR_ACCESS_DENIED && attempt + 1 < 8) {
        Sleep(25);
        continue;
      }
      return LockResult::UNUSABLE;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!Identify(handle, info) || (info.dwFileAttributes & kNotAFile)) {
      CloseHandle(handle);
      return LockResult::UNUSABLE;
    }
    OVERLAPPED from{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                    &from)) {
      const DWORD error = GetLastError();
      CloseHandle(handle);
      return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::HELD_ELSEWHERE
                                                                        : LockResult::UNAVAILABLE;
    }
    if (KindOf(file) != EntryKind::FILE) {
      CloseHandle(handle);
      return LockResult::UNUSABLE;
    }
    if (StillNamed(info, file)) {
      path_ = file;
      handle_ = reinterpret_cast<long long>(handle);
      return LockResult::ACQUIRED;
    }
    CloseHandle(handle);
  }
  return LockResult::HELD_ELSEWHERE;
}

InstanceLock::~InstanceLock() {
  if (handle_ < 0) return;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  // Marked for removal while still locked, so that no other run can lock
  // the old file after its name is gone and believe it holds the folder.
  FILE_DISPOSITION_INFO remove{};
  remove.DeleteFile = TRUE;
  (void)SetFileInformationByHandle(handle, FileDispositionInfo, &remove, sizeof remove);  // best effort
  CloseHandle(handle);
}

}  // namespace platform
