// libFuzzer target: any bytes as a MIDI file image.  The reader must turn
// bad data away without reading outside the image; with looping on, a few
// dozen fillings walk the song and its restart.  Built by fuzz/build.sh.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "music/cmidi.h"
#include "music/software_midi_device.h"

namespace {

class FuzzPlayer : public CMIDI {
 public:
  using CMIDI::CMIDI;
  void Loop() { m_looping = true; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  SoftwareMidiDevice closed;
  closed.FailCall(SoftwareMidiDevice::Call::kOpen, platform::kMidiNoDriver);
  FuzzPlayer player(closed);
  // An exact copy, so that a read past the end is caught.
  std::vector<std::uint8_t> image(data, data + size);
  player.Load(image.data(), static_cast<std::uint32_t>(image.size()));
  player.Loop();
  std::vector<char> block(CMIDI::kBufferBytes);
  StreamBuffer buffer{};
  buffer.header.data = block.data();
  for (int i = 0; i < 64; ++i) {
    buffer.capacity = CMIDI::kBufferBytes;
    if (player.FillBuffer(i == 0, buffer) != 0) break;
  }
  return 0;
}
