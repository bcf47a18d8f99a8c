// libFuzzer target: any bytes as a MIDI file image.  The reader must turn
// bad data away without reading outside the image; with looping on, a few
// dozen fillings walk the song and its restart.  Built by fuzz/build.sh.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/midi_file_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MidiFileReader reader;
  // An exact copy, so that a read past the end is caught.
  std::vector<std::uint8_t> image(data, data + size);
  // A file turned away leaves the reader without tracks; filling it must
  // still be harmless, so the result is not looked at.
  reader.Load(image.data(), static_cast<std::uint32_t>(image.size()));
  reader.SetLooping(true);
  std::vector<char> block(MidiFileReader::kBufferBytes);
  StreamBuffer buffer{};
  buffer.header.data = block.data();
  for (int i = 0; i < 64; ++i) {
    buffer.capacity = MidiFileReader::kBufferBytes;
    if (reader.FillBuffer(i == 0, buffer) != 0) break;
  }
  return 0;
}
