#pragma once
// The data the installer carries in its own executable.

#include <cstddef>
#include <cstdint>
#include <string_view>

/// Resource ids of type "TXT".
enum ResourceId : std::uint16_t {
  ENGLISH_TABLE_ID = 104,
  BANNER_ID = 105,
  CHINESE_TABLE_ID = 106,
  ARCHIVER_ID = 112,
  ARCHIVER_LIBRARY_ID = 113,  ///< Windows only: the library beside the archiver
  MANUAL_ARCHIVE_ID = 114,
  MUSIC_ID = 115,
};

/// A read-only view of one "TXT" resource, looked up by number.  The bytes
/// belong to the program image, which stays mapped for the whole run, so a
/// view needs no release and may be copied freely.
class EmbeddedResource {
 public:
  /// Looks up resource `id`; raises errortype ResourceLoadFailed when any lookup step
  /// fails or the resource is empty.
  explicit EmbeddedResource(std::uint16_t id);

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  /// The same bytes as characters, for the text tables.
  std::string_view Bytes() const { return {reinterpret_cast<const char*>(data_), size_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
