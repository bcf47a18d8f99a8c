#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

namespace {

/// Reads a file as the Windows C runtime's text mode delivers it: a CR that
/// stands right before an LF is dropped.  A block at a time, so that a table
/// of any size costs no more memory than the block.
class TextModeInput : public std::istream {
 public:
  explicit TextModeInput(const std::filesystem::path& path) : std::istream(nullptr) {
    rdbuf(&buffer_);
    // A folder opens like a file here but cannot be read: it is no table.
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored) ||
        !buffer_.file.open(path, std::ios::in | std::ios::binary)) {
      setstate(std::ios::failbit);
    }
  }

 private:
  struct Buffer : std::streambuf {
    int_type underflow() override {
      while (gptr() == egptr()) {
        std::size_t size = 0;
        if (heldCr) block[size++] = '\r';
        heldCr = false;
        const std::streamsize got =
            file.sgetn(block + size, static_cast<std::streamsize>(sizeof block - size));
        size += static_cast<std::size_t>(got > 0 ? got : 0);
        if (size == 0) return traits_type::eof();
        std::size_t kept = 0;
        for (std::size_t i = 0; i < size; ++i) {
          if (block[i] == '\r') {
            // The last byte read may stand before an LF that is still unread.
            if (i + 1 == size && got > 0) {
              heldCr = true;
              break;
            }
            if (i + 1 < size && block[i + 1] == '\n') continue;
          }
          block[kept++] = block[i];
        }
        setg(block, block, block + kept);
      }
      return traits_type::to_int_type(*gptr());
    }

    std::filebuf file;
    char block[1 << 16];
    bool heldCr = false;
  };
  Buffer buffer_;
};

}  // namespace

std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path) {
  return std::make_unique<TextModeInput>(path);
}

namespace {

std::error_code LastError() { return std::error_code(errno, std::generic_category()); }

// Writes all `size` bytes, or answers why it could not.
std::error_code WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A full disk ends in a short write, then ENOSPC.
    if (n < 0) return LastError();
    if (n == 0) return std::make_error_code(std::errc::no_space_on_device);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return {};
}

// Closes a file that this module created; removes it when `error` says the
// work failed or the close itself fails (the last data can be lost there).
std::error_code Finish(int fd, const std::filesystem::path& path, std::error_code error) {
  if (close(fd) != 0 && !error) error = LastError();
  // Best effort: a cut-short file that stays behind is one the next install
  // knows as its own and removes.
  if (error) unlink(path.c_str());
  return error;
}

}  // namespace

std::error_code WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const bool program = size >= 4 && std::memcmp(data,
                                                "\x7f"
                                                "ELF",
                                                4) == 0;
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, program ? 0777 : 0666);
  if (fd < 0) return LastError();
  return Finish(fd, path, WriteAll(fd, data, size));
}

std::error_code CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return LastError();
  struct stat info {};
  const bool known = fstat(source, &info) == 0;
  if (!known || !S_ISREG(info.st_mode)) {
    const std::error_code error = !known                  ? LastError()
                                  : S_ISDIR(info.st_mode) ? std::make_error_code(std::errc::is_a_directory)
                                                          : std::make_error_code(std::errc::invalid_argument);
    close(source);
    return error;
  }
  const int target = open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, info.st_mode & 0777);
  if (target < 0) {
    const std::error_code error = LastError();
    close(source);
    return error;
  }
  // Plain reads and writes: every short write and every error is seen here,
  // where a library copy has been seen to report success for a cut copy.
  std::vector<std::uint8_t> buffer(1 << 20);
  off_t copied = 0;
  std::error_code error;
  for (;;) {
    const ssize_t n = read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) error = LastError();
    if (n <= 0) break;
    error = WriteAll(target, buffer.data(), static_cast<std::size_t>(n));
    if (error) break;
    copied += n;
  }
  close(source);
  // The source changed length while it was copied: the copy is not it.
  if (!error && copied != info.st_size) error = std::make_error_code(std::errc::io_error);
  if (!error && fsync(target) != 0) error = LastError();
  return Finish(target, to, error);
}

std::error_code FlushToDisk(const std::filesystem::path& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return LastError();
  std::error_code error;
  if (fsync(fd) != 0) error = LastError();
  if (close(fd) != 0 && !error) error = LastError();
  return error;
}

std::filesystem::path ReachablePath(const std::filesystem::path& path) { return path; }

void RemoveEntry(const std::filesystem::path& path) { std::filesystem::remove(path); }

std::vector<std::filesystem::path> FolderEntries(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> entries;
  for (const std::filesystem::directory_entry& entry : std::filesystem::directory_iterator(folder))
    entries.push_back(entry.path());
  return entries;
}

namespace {

// What the entry `name` of the open folder `folder` is, seen without
// following a link; `folder` may be AT_FDCWD.
EntryKind KindAt(int folder, const char* name) {
  struct stat info {};
  if (fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT || errno == ENOTDIR ? EntryKind::MISSING : EntryKind::OTHER;
  if (S_ISLNK(info.st_mode)) return EntryKind::LINK;
  if (S_ISREG(info.st_mode)) return EntryKind::FILE;
  if (S_ISDIR(info.st_mode)) return EntryKind::FOLDER;
  return EntryKind::OTHER;
}

// Owns a descriptor.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }
  void Reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

[[noreturn]] void RaiseAt(const char* what, const std::filesystem::path& path, int error) {
  throw std::filesystem::filesystem_error(what, path, std::error_code(error, std::generic_category()));
}

}  // namespace

EntryKind KindOf(const std::filesystem::path& path) { return KindAt(AT_FDCWD, path.c_str()); }

void RemoveBelow(const std::filesystem::path& root, const std::filesystem::path& relative) {
  const std::filesystem::path path = root / relative;
  const std::vector<std::filesystem::path> names = NamesBelow(relative);
  if (names.empty()) RaiseAt("not below its folder", path, EINVAL);
  Descriptor folder(open(root.empty() ? "." : root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.Get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    RaiseAt("cannot open the folder", root, errno);
  }
  // Each folder on the way is opened in the one before it, and never
  // through a link: one that is swapped for a link after it was looked at
  // still cannot lead the removal out of `root`.
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    const int next = openat(folder.Get(), names[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      if (KindAt(folder.Get(), names[i].c_str()) == EntryKind::LINK)
        RaiseAt("a link on the way is not followed", path, EPERM);
      if (error == ENOENT || error == ENOTDIR) return;
      RaiseAt("cannot open the folder on the way to", path, error);
    }
    folder.Reset(next);
  }
  const char* name = names.back().c_str();
  const EntryKind kind = KindAt(folder.Get(), name);
  if (kind == EntryKind::MISSING) return;
  // Alike on both systems: the Windows program under Wine could remove what
  // a link leads to.
  if (kind == EntryKind::LINK) RaiseAt("a link is not removed", path, EPERM);
  if (unlinkat(folder.Get(), name, kind == EntryKind::FOLDER ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT)
    RaiseAt("cannot remove", path, errno);
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2) replaces the target in one step.
  std::filesystem::rename(from, to);
}

}  // namespace platform
