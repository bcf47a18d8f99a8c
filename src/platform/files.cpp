#include "platform/files.h"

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
  std::filesystem::remove(path);
}

}  // namespace platform
