#include "platform/files.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <fstream>

namespace platform {

std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path) {
  // Without ios::binary the C runtime's text mode turns CR LF into LF.
  return std::make_unique<std::ifstream>(path, std::ios::in);
}

bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  int fd = _wopen(path.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  if (fd < 0) return false;
  (void)_write(fd, data, static_cast<unsigned>(size));
  _close(fd);
  return true;
}

}  // namespace platform
