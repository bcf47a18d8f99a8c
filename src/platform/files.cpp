#include "platform/files.h"

#include <cerrno>
#include <fstream>
#include <vector>

namespace platform {

namespace {

namespace fs = std::filesystem;

// The one way a Disk operation fails.
void RaiseIf(const std::error_code& error, const char* what, const fs::path& path) {
  if (error) throw fs::filesystem_error(what, path, error);
}

}  // namespace

std::vector<fs::path> NamesBelow(const fs::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) return {};
  std::vector<fs::path> names;
  for (const fs::path& name : relative) {
    if (name.empty()) continue;  // what a trailing separator leaves
    if (name == "." || name == "..") return {};
    names.push_back(name);
  }
  return names;
}

EntryKind KindBelow(const fs::path& root, const fs::path& relative) {
  const std::vector<fs::path> names = NamesBelow(relative);
  if (names.empty()) return EntryKind::OTHER;
  // Each name is looked at in a folder already seen to be no link, so the
  // system follows none on the way to it; KindOf sees to the name itself.
  fs::path path = root;
  for (std::size_t i = 0; i + 1 < names.size(); ++i) {
    path /= names[i];
    const EntryKind kind = KindOf(ReachablePath(path));
    if (kind == EntryKind::FILE) return EntryKind::MISSING;
    if (kind != EntryKind::FOLDER) return kind;
  }
  return KindOf(ReachablePath(path / names.back()));
}

std::error_code LastStreamError() {
  return std::error_code(errno != 0 ? errno : EIO, std::generic_category());
}

void RealDisk::WriteNewFile(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  RaiseIf(platform::WriteNewFile(path, data, size), "cannot write", path);
}

void RealDisk::CopyToNewFile(const fs::path& from, const fs::path& to) {
  RaiseIf(platform::CopyToNewFile(from, to), "cannot copy", to);
}

void RealDisk::FlushToDisk(const fs::path& path) {
  RaiseIf(platform::FlushToDisk(path), "cannot flush", path);
}

void RealDisk::RenameOver(const fs::path& from, const fs::path& to) { platform::RenameOver(from, to); }

// CreateHardLinkW on Windows, link() elsewhere.
void RealDisk::Link(const fs::path& from, const fs::path& to) { fs::create_hard_link(from, to); }

void RealDisk::MakeFolder(const fs::path& path) {
  std::error_code error;
  if (!fs::create_directory(path, error) && !error) error = std::make_error_code(std::errc::file_exists);
  RaiseIf(error, "cannot make the folder", path);
}

void RealDisk::Remove(const fs::path& path) {
  // Under Wine, deleting a link deletes the file it leads to: no link is
  // removed here, on either system, so that both refuse alike.
  if (KindOf(path) == EntryKind::LINK)
    RaiseIf(std::make_error_code(std::errc::operation_not_permitted), "a link is not removed", path);
  RemoveEntry(path);
}

void RealDisk::RemoveBelow(const fs::path& root, const fs::path& relative) {
  platform::RemoveBelow(root, relative);
}

void RealDisk::AppendLine(const fs::path& path, const std::string& line) {
  // Text mode: the line ends as the archiver's own lines do.
  errno = 0;
  std::ofstream file(path, std::ios::app);
  file << line << '\n';
  file.close();
  if (file.fail()) RaiseIf(LastStreamError(), "cannot append to", path);
}

std::unique_ptr<std::fstream> RealDisk::OpenForUpdate(const fs::path& path) {
  auto file = std::make_unique<std::fstream>();
  errno = 0;
  file->open(path, std::ios::in | std::ios::out | std::ios::binary);
  if (!file->is_open()) RaiseIf(LastStreamError(), "cannot open", path);
  return file;
}

}  // namespace platform
