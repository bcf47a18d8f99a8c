#pragma once
// The data the installer carries in its own executable.

#include <cstdint>
#include <filesystem>

#include "platform/resources.h"

/// Resource ids of type "TXT".
enum ResourceId : std::uint16_t {
  kEnglishTableId = 104,
  kBannerId = 105,
  kChineseTableId = 106,
  kArchiverId = 112,
  kManualArchiveId = 114,
  kMusicId = 115,
};

/// One loaded "TXT" resource: read-only bytes valid until destruction.
/// Construction raises errortype code 1 when any lookup step fails.
class EmbeddedResource {
 public:
  explicit EmbeddedResource(std::uint16_t id);
  ~EmbeddedResource();
  EmbeddedResource(const EmbeddedResource&) = delete;
  EmbeddedResource& operator=(const EmbeddedResource&) = delete;

  /// Releases the resource; does nothing when already released.
  void Release();

  platform::ResourceHandle handle = nullptr;
  std::uint32_t size = 0;
  platform::ResourceMemory memory = nullptr;
  const std::uint8_t* data = nullptr;
};

/// Writes resource `id` to a new file at `path`; never replaces an existing
/// file.  False when the file cannot be created, or when not every byte
/// reached it (a full disk): the cut-short file is then removed, so that a
/// later run never takes it for a whole one.  Raises code 1 when the
/// resource cannot be loaded.
bool WriteResourceToFile(std::uint16_t id, const std::filesystem::path& path);
