#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <fstream>
#include <system_error>
#include <vector>

#include "platform/files.h"

namespace platform {

std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path) {
  // Without ios::binary the C runtime's text mode turns CR LF into LF.
  return std::make_unique<std::ifstream>(path, std::ios::in);
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const int fd =
      _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  bool complete = true;
  while (size > 0 && complete) {
    // A full disk ends in a short write or an error.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int n = _write(fd, data, chunk);
    complete = n > 0;
    if (complete) {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  complete = _close(fd) == 0 && complete;
  // Best effort: a cut-short file that stays behind is one the next install
  // knows as its own and removes.
  if (!complete) _wunlink(path.c_str());
  return complete;
}

namespace {

// Owns a file handle.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE get() const { return handle_; }
  bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !valid() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Copies what `source` holds to `target`; true when every byte of `expected`
// went over and the target's data is on the disk.
bool CopyContent(HANDLE source, HANDLE target, LONGLONG expected) {
  std::vector<char> buffer(1 << 20);
  LONGLONG copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) return false;
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(target, buffer.data(), got, &put, nullptr) || put != got) return false;
    copied += got;
  }
  return copied == expected && FlushFileBuffers(target);
}

}  // namespace

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  File source(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!source.valid() || !GetFileSizeEx(source.get(), &size)) return false;
  File target(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target.valid()) return false;
  const bool complete = CopyContent(source.get(), target.get(), size.QuadPart) && target.Close();
  if (!complete) {
    target.Close();
    DeleteFileW(to.c_str());  // best effort, as in WriteNewFile
  }
  return complete;
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Replaces the target in one step on the same volume; no copy across
  // volumes, which would leave a moment with a half-written target.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
    throw std::filesystem::filesystem_error("cannot rename", from, to, error);
  }
}

}  // namespace platform
