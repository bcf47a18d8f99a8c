#pragma once
// Helpers shared by the music tests: small MIDI files built in place, hooks
// that remember what was reported, and a buffer of our own.

#include <cstdint>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "music/midi_error_hooks.h"
#include "music/midi_file_reader.h"
#include "testing/software_midi_device.h"

namespace music_test {

using Bytes = std::vector<std::uint8_t>;
using Record = SoftwareMidiDevice::Record;

inline Bytes VarLen(std::uint32_t value) {
  Bytes out{static_cast<std::uint8_t>(value & 0x7F)};
  while (value >>= 7) out.insert(out.begin(), static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
  return out;
}

inline void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

inline void PutBigEndian(Bytes& to, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) to.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

/// A format-1 file with the given track bodies.
inline Bytes MidiFile(std::uint32_t division, std::initializer_list<Bytes> tracks) {
  Bytes out{'M', 'T', 'h', 'd'};
  PutBigEndian(out, 6, 4);
  PutBigEndian(out, 1, 2);
  PutBigEndian(out, static_cast<std::uint32_t>(tracks.size()), 2);
  PutBigEndian(out, division, 2);
  for (const Bytes& body : tracks) {
    Append(out, {'M', 'T', 'r', 'k'});
    PutBigEndian(out, static_cast<std::uint32_t>(body.size()), 4);
    Append(out, body);
  }
  return out;
}

/// A track body written event by event: a delta, then the event's bytes.
class TrackBody {
 public:
  TrackBody& At(std::uint32_t delta, Bytes event) {
    Append(bytes_, VarLen(delta));
    Append(bytes_, event);
    return *this;
  }
  TrackBody& Tempo(std::uint32_t delta, std::uint32_t tempo) {
    return At(delta, {0xFF, 0x51, 0x03, static_cast<std::uint8_t>(tempo >> 16),
                      static_cast<std::uint8_t>(tempo >> 8), static_cast<std::uint8_t>(tempo)});
  }
  Bytes End(std::uint32_t delta = 0) {
    At(delta, {0xFF, 0x2F, 0x00});
    return bytes_;
  }
  Bytes Unended() const { return bytes_; }

 private:
  Bytes bytes_;
};

inline std::uint32_t Short(std::uint32_t status, std::uint32_t data1, std::uint32_t data2 = 0) {
  return status | data1 << 8 | data2 << 16;
}
inline std::uint32_t TempoWord(std::uint32_t tempo) { return platform::kEventTempo | tempo; }
inline std::uint32_t Volume(std::uint32_t channel, std::uint32_t value) {
  return Short(0xB0 | channel, 7, value) | platform::kEventCallbackFlag;
}

/// Hooks that remember every failure reported to them.  Read them only
/// once the player has stopped: the device's thread reports too.
class RecordingHooks : public MidiErrorHooks {
 public:
  void OnTrackError(std::uint32_t track, const char* message) override {
    trackErrors.emplace_back(track, message);
  }
  void OnDeviceError(std::uint32_t code) override { deviceErrors.push_back(code); }

  std::vector<std::pair<std::uint32_t, std::string>> trackErrors;
  std::vector<std::uint32_t> deviceErrors;
};

/// A stream buffer with a block of its own, as the player sets one up.
struct OwnBuffer {
  OwnBuffer() {
    buffer.header.data = block;
    buffer.header.bufferLength = MidiFileReader::kBufferBytes;
    buffer.capacity = MidiFileReader::kBufferBytes;
  }
  OwnBuffer(const OwnBuffer&) = delete;

  std::vector<Record> Records() const {
    std::vector<Record> out;
    auto word = [this](std::uint32_t at) {
      std::uint32_t value = 0;
      for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(block[at + i]);
      return value;
    };
    for (std::uint32_t at = 0; at + 12 <= buffer.used; at += 12)
      out.push_back({word(at), word(at + 4), word(at + 8)});
    return out;
  }

  char block[MidiFileReader::kBufferBytes] = {};
  StreamBuffer buffer{};
};

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace music_test

inline std::ostream& operator<<(std::ostream& out, const SoftwareMidiDevice::Record& record) {
  return out << "{" << record.delta << ", " << record.streamId << ", 0x" << std::hex << record.event
             << std::dec << "}";
}
