#include "manual/scratch_files.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

#include "core/embedded_resource.h"
#include "core/errors.h"
#include "manual/archive_commands.h"
#include "platform/resources.h"

namespace fs = std::filesystem;

fs::path ArchiverPath() { return ArchiverFileName(); }
fs::path BookArchivePath() { return layout::kBookArchive; }
fs::path TempFolderPath() { return layout::kTempFolder; }
fs::path ScratchMarkerPath() { return TempFolderPath() / layout::kScratchMarker; }

std::vector<ArchiverFile> ArchiverFiles() {
  std::vector<ArchiverFile> files = {{ArchiverPath(), ARCHIVER_ID}};
  if (platform::kCarriesArchiverLibrary) files.push_back({layout::kArchiverLibrary, ARCHIVER_LIBRARY_ID});
  return files;
}

using platform::EntryKind;
using platform::KindOf;

bool EntryExists(const fs::path& path) { return KindOf(path) != EntryKind::MISSING; }

bool IsOurScratchFolder(const fs::path& folder) {
  return KindOf(folder) == EntryKind::FOLDER &&
         KindOf(folder / ScratchMarkerPath().filename()) == EntryKind::FILE;
}

bool HoldsPrefixOf(const fs::path& path, const std::uint8_t* data, std::size_t size) {
  std::error_code error;
  if (KindOf(path) != EntryKind::FILE) return false;
  const std::uintmax_t length = fs::file_size(path, error);
  if (error || length > size) return false;
  std::ifstream file(path, std::ios::binary);
  std::vector<char> buffer(1 << 16);
  std::size_t offset = 0;
  while (file && offset < length) {
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    const std::size_t got = static_cast<std::size_t>(file.gcount());
    if (got > length - offset || std::memcmp(buffer.data(), data + offset, got) != 0) return false;
    offset += got;
  }
  return offset == length;
}

void MakeScratchFolder(const GameFolder& game) {
  if (!game.disk->MakeFolder(game.At(TempFolderPath()))) throw errortype{FileReleaseFailed};
  // The marker is empty: only its name counts.
  static const std::uint8_t kNothing = 0;
  if (!game.disk->WriteNewFile(game.At(ScratchMarkerPath()), &kNothing, 0))
    throw errortype{FileReleaseFailed};
}

// Not std::filesystem::remove_all: on Windows it tries a folder again
// whenever the folder is still not empty after its entries were deleted (as
// when a deletion is only pending), and never returns.
// An archive's entries may lie deeper than Windows' plain path limit: such
// a path is taken in its long form.  A scratch folder's marker goes last, so
// that a removal cut short leaves a folder still known as the installer's.
void RemoveTree(platform::Disk& disk, const fs::path& path) {
  const fs::path reachable = platform::ReachablePath(path);
  const EntryKind kind = KindOf(reachable);
  if (kind == EntryKind::MISSING) return;
  if (kind == EntryKind::FOLDER) {
    std::vector<fs::path> entries = platform::FolderEntries(reachable);
    const fs::path marker = ScratchMarkerPath().filename();
    std::stable_partition(entries.begin(), entries.end(),
                          [&](const fs::path& entry) { return entry.filename() != marker; });
    for (const fs::path& entry : entries) RemoveTree(disk, entry);
  }
  disk.Remove(reachable);
}
