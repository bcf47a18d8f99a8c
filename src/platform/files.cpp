#include "platform/files.h"

#include <fstream>

namespace platform {

bool RealDisk::WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size) {
  return platform::WriteNewFile(path, data, size);
}

bool RealDisk::CopyToNewFile(const std::filesystem::path& from, const std::filesystem::path& to) {
  return platform::CopyToNewFile(from, to);
}

void RealDisk::RenameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  platform::RenameOver(from, to);
}

bool RealDisk::MakeFolder(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::create_directory(path, error);
}

void RealDisk::Remove(const std::filesystem::path& path) {
  // Under Wine, deleting a link deletes the file it leads to: no link is
  // removed here, on either system, so that both refuse alike.
  if (KindOf(path) == EntryKind::LINK)
    throw std::filesystem::filesystem_error("a link is not removed", path,
                                            std::make_error_code(std::errc::operation_not_permitted));
  RemoveEntry(path);
}

bool RealDisk::AppendLine(const std::filesystem::path& path, const std::string& line) {
  // Text mode: the line ends as the archiver's own lines do.
  std::ofstream file(path, std::ios::app);
  file << line << '\n';
  file.close();
  return !file.fail();
}

std::unique_ptr<std::fstream> RealDisk::OpenForUpdate(const std::filesystem::path& path) {
  auto file = std::make_unique<std::fstream>();
  file->open(path, std::ios::in | std::ios::out | std::ios::binary);
  return file;
}

}  // namespace platform
