#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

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

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  const bool program = size >= 4 && std::memcmp(data, "\x7f" "ELF", 4) == 0;
  int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, program ? 0777 : 0666);
  if (fd < 0) return false;
  // One write as far as the system allows; a short write is not reported.
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return true;
}

}  // namespace platform
