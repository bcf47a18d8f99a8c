#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"

namespace platform {

std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path) {
  // A folder opens like a file here but cannot be read: it is no table.
  std::error_code ignored;
  std::ifstream file;
  if (!std::filesystem::is_directory(path, ignored)) file.open(path, std::ios::in | std::ios::binary);
  if (!file.is_open()) {
    auto failed = std::make_unique<std::istringstream>();
    failed->setstate(std::ios::failbit);
    return failed;
  }
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::string text;
  text.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') continue;
    text.push_back(bytes[i]);
  }
  return std::make_unique<std::istringstream>(std::move(text));
}

namespace {

// Writes all `size` bytes or reports that it could not.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;  // a full disk ends in a short write, then ENOSPC
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Closes a file that this module created; removes it when `complete` is
// false or the close itself fails (the last data can be lost there).
bool Finish(int fd, const std::filesystem::path& path, bool complete) {
  complete = close(fd) == 0 && complete;
  if (!complete) unlink(path.c_str());
  return complete;
}

}  // namespace

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const bool program = size >= 4 && std::memcmp(data,
                                                "\x7f"
                                                "ELF",
                                                4) == 0;
  const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, program ? 0777 : 0666);
  if (fd < 0) return false;
  return Finish(fd, path, WriteAll(fd, data, size));
}

bool CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  const int source = open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (source < 0) return false;
  struct stat info {};
  if (fstat(source, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(source);
    return false;
  }
  const int target = open(to.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, info.st_mode & 0777);
  if (target < 0) {
    close(source);
    return false;
  }
  // Plain reads and writes: every short write and every error is seen here,
  // where a library copy has been seen to report success for a cut copy.
  std::vector<std::uint8_t> buffer(1 << 20);
  off_t copied = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = read(source, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!WriteAll(target, buffer.data(), static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
    copied += n;
  }
  close(source);
  ok = ok && copied == info.st_size && fsync(target) == 0;
  return Finish(target, to, ok);
}

void RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  // rename(2) replaces the target in one step.
  std::filesystem::rename(from, to);
}

}  // namespace platform
