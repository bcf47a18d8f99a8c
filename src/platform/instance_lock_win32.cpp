#include <windows.h>

#include "platform/instance_lock.h"

namespace platform {

LockResult InstanceLock::Acquire(const std::filesystem::path& file) {
  // Shared opening, exclusive byte lock: a second run opens the file and
  // finds it locked, which tells "held" apart from "cannot be made".  The
  // system removes the file when the last run that has it open ends.
  HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // A file whose removal is pending cannot be opened again: its run is
    // just ending.
    return GetLastError() == ERROR_ACCESS_DENIED &&
                   GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES
               ? LockResult::HELD_ELSEWHERE
               : LockResult::UNAVAILABLE;
  }
  OVERLAPPED from{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &from)) {
    const DWORD error = GetLastError();
    CloseHandle(handle);
    return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? LockResult::HELD_ELSEWHERE
                                                                      : LockResult::UNAVAILABLE;
  }
  path_ = file;
  handle_ = reinterpret_cast<long long>(handle);
  return LockResult::ACQUIRED;
}

InstanceLock::~InstanceLock() {
  if (handle_ < 0) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

}  // namespace platform
