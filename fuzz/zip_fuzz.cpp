// libFuzzer target: any bytes as a ZIP archive in memory.  The reader must
// turn bad data away without reading outside the image, and what it does
// accept must keep its promises to the add's check: each entry's data lies
// within the archive, and a refusal says why and holds no entry.  Built by
// fuzz/build.sh.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "manual/zip_directory.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so that a read past the end is caught.
  const std::vector<std::uint8_t> image(data, data + size);
  const ZipDirectory directory = ReadZipDirectory(image.data(), image.size());
  if (!directory.read && (directory.failure.empty() || !directory.entries.empty())) std::abort();
  for (const ZipDirectoryEntry& entry : directory.entries)
    if (entry.dataOffset > size || entry.compressedSize > size - entry.dataOffset) std::abort();
  return 0;
}
