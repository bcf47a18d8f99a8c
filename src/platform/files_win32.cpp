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

namespace {

std::error_code LastError() {
  return std::error_code(static_cast<int>(GetLastError()), std::system_category());
}

// What the C runtime said of a call that failed.
std::error_code RuntimeError() { return std::error_code(errno, std::generic_category()); }

}  // namespace

std::error_code WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const int fd =
      _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) return RuntimeError();
  std::error_code error;
  while (size > 0 && !error) {
    // A full disk ends in a short write or an error.
    const unsigned chunk = static_cast<unsigned>(std::min<std::size_t>(size, 1u << 30));
    const int n = _write(fd, data, chunk);
    if (n < 0) error = RuntimeError();
    if (n == 0) error = std::make_error_code(std::errc::no_space_on_device);
    if (n > 0) {
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  if (_close(fd) != 0 && !error) error = RuntimeError();
  // Best effort: a cut-short file that stays behind is one the next install
  // knows as its own and removes.
  if (error) _wunlink(path.c_str());
  return error;
}

namespace {

// Owns a file handle.
class File {
 public:
  explicit File(HANDLE handle) : handle_(handle) {}
  ~File() { Close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  HANDLE Get() const { return handle_; }
  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  bool Close() {
    const bool closed = !Valid() || CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed;
  }

 private:
  HANDLE handle_;
};

// Copies what `source` holds to `target`; succeeds when every byte of
// `expected` went over and the target's data is on the disk.
std::error_code CopyContent(HANDLE source, HANDLE target, LONGLONG expected) {
  std::vector<char> buffer(1 << 20);
  LONGLONG copied = 0;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(source, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr))
      return LastError();
    if (got == 0) break;
    DWORD put = 0;
    if (!WriteFile(target, buffer.data(), got, &put, nullptr)) return LastError();
    if (put != got) return std::error_code(ERROR_DISK_FULL, std::system_category());
    copied += got;
  }
  // The source changed length while it was copied: the copy is not it.
  if (copied != expected) return std::make_error_code(std::errc::io_error);
  if (!FlushFileBuffers(target)) return LastError();
  return {};
}

}  // namespace

std::error_code CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  File source(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size{};
  if (!source.Valid() || !GetFileSizeEx(source.Get(), &size)) return LastError();
  File target(CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target.Valid()) return LastError();
  std::error_code error = CopyContent(source.Get(), target.Get(), size.QuadPart);
  if (!error && !target.Close()) error = LastError();
  if (error) {
    target.Close();
    DeleteFileW(to.c_str());  // best effort, as in WriteNewFile
  }
  return error;
}

namespace {

// The path at which an open file or folder really lies, links resolved.
std::wstring FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// The path of an open file or folder from its volume's root, links
// resolved: what Wine still answers where GetFinalPathNameByHandleW fails
// for a path longer than MAX_PATH, whatever room it is given.
std::wstring PathOnVolume(HANDLE handle) {
  std::vector<char> buffer(sizeof(FILE_NAME_INFO) + 32768 * sizeof(wchar_t));
  if (!GetFileInformationByHandleEx(handle, FileNameInfo, buffer.data(), static_cast<DWORD>(buffer.size())))
    return {};
  const auto* info = reinterpret_cast<const FILE_NAME_INFO*>(buffer.data());
  return std::wstring(info->FileName, info->FileNameLength / sizeof(wchar_t));
}

bool SameName(const std::wstring& a, const std::wstring& b) {
  return !a.empty() && CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                            static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

HANDLE OpenForAttributes(const std::filesystem::path& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// Whether the file that `path` opens lies in `path`'s own folder under its
// own name: a link leads elsewhere.  Links in the folder's own path (a game
// folder reached through one) are resolved on both sides.
bool LiesWhereNamed(const std::filesystem::path& path) {
  File file(OpenForAttributes(path));
  std::filesystem::path parent = path.parent_path();
  File folder(OpenForAttributes(parent.empty() ? std::filesystem::path(L".") : parent));
  if (!file.Valid() || !folder.Valid()) return false;
  const std::wstring name = L"\\" + path.filename().native();
  const std::wstring real = FinalPath(file.Get());
  const std::wstring folderReal = FinalPath(folder.Get());
  if (!real.empty() && !folderReal.empty()) return SameName(real, folderReal + name);
  return SameName(PathOnVolume(file.Get()), PathOnVolume(folder.Get()) + name);
}

}  // namespace

std::error_code FlushToDisk(const std::filesystem::path& path) {
  File file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid() || !FlushFileBuffers(file.Get()) || !file.Close()) return LastError();
  return {};
}

EntryKind KindOf(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) return EntryKind::OTHER;
    // Wine shows a dangling link as nothing at all, yet a new file cannot
    // be made under its name.  Made here, the file goes again on closing.
    File probe(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!probe.Valid() && GetLastError() == ERROR_FILE_EXISTS) return EntryKind::LINK;
    return EntryKind::MISSING;
  }
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return EntryKind::LINK;
  if (!LiesWhereNamed(path)) return EntryKind::LINK;
  return attributes & FILE_ATTRIBUTE_DIRECTORY ? EntryKind::FOLDER : EntryKind::FILE;
}

std::filesystem::path ReachablePath(const std::filesystem::path& path) {
  static const std::wstring kLongForm = L"\\\\?\\";
  // Room for the longest name that a folder may still take in plain form.
  constexpr std::size_t kPlainLimit = MAX_PATH - 12;
  if (path.native().compare(0, kLongForm.size(), kLongForm) == 0) return path;
  std::error_code error;
  const std::filesystem::path full = std::filesystem::absolute(path, error);
  if (error || full.native().size() < kPlainLimit) return path;
  // The long form takes no "." or "..", and no forward slash.
  return kLongForm + full.lexically_normal().make_preferred().native();
}

void RemoveEntry(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  bool removed = false;
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return;
  } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    removed = RemoveDirectoryW(path.c_str());
  } else {
    removed = DeleteFileW(path.c_str());
  }
  if (!removed) {
    const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
    throw std::filesystem::filesystem_error("cannot remove", path, error);
  }
}

void RemoveBelow(const std::filesystem::path& root, const std::filesystem::path& relative) {
  const std::filesystem::path path = root / relative;
  const auto refuse = [&](const char* what, std::errc error) {
    throw std::filesystem::filesystem_error(what, path, std::make_error_code(error));
  };
  const std::vector<std::filesystem::path> names = NamesBelow(relative);
  if (names.empty()) refuse("not below its folder", std::errc::invalid_argument);
  // Windows opens a path whole, following every link on it, so each folder
  // on the way is looked at first, as KindOf sees it: under Wine a Unix link
  // to a folder shows its reparse point to some calls only, and one to a
  // file to none, but neither opens where it is named.
  std::filesystem::path at = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    at /= names[i];
    const EntryKind kind = KindOf(ReachablePath(at));
    if (kind == EntryKind::MISSING || kind == EntryKind::FILE) return;
    if (kind == EntryKind::LINK)
      refuse("a link on the way is not followed", std::errc::operation_not_permitted);
    if (kind != EntryKind::FOLDER)
      refuse("cannot open the folder on the way to", std::errc::invalid_argument);
  }
  const std::filesystem::path reachable = ReachablePath(at / names.back());
  // Deleting a link to a file under Wine deletes the file.
  if (KindOf(reachable) == EntryKind::LINK)
    refuse("a link is not removed", std::errc::operation_not_permitted);
  RemoveEntry(reachable);
}

std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW found{};
  const HANDLE search =
      FindFirstFileExW((folder / L"*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) {
    const std::error_code error(static_cast<int>(GetLastError()), std::system_category());
    throw std::filesystem::filesystem_error("cannot read the folder", folder, error);
  }
  std::vector<std::filesystem::path> entries;
  do {
    const std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") entries.push_back(folder / name);
  } while (FindNextFileW(search, &found));
  const DWORD ended = GetLastError();
  FindClose(search);
  if (ended != ERROR_NO_MORE_FILES) {
    const std::error_code error(static_cast<int>(ended), std::system_category());
    throw std::filesystem::filesystem_error("cannot read the folder", folder, error);
  }
  return entries;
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
