#pragma once
// The background music player: a Standard MIDI File read straight from the
// caller's memory (MidiFileReader) and played in a loop through a MIDI
// stream device (MidiStreamPlayer).

#include <cstdint>

#include "music/midi_error_hooks.h"
#include "music/midi_file_reader.h"
#include "music/midi_stream_player.h"
#include "platform/midi_stream.h"

class CMIDI {
 public:
  /// A player on this system's MIDI device (the MIDI mapper on Windows).
  CMIDI();
  /// A player on the given device; the device, and `hooks` when given, must
  /// outlive it.
  explicit CMIDI(platform::MidiStreamDevice& device, MidiErrorHooks* hooks = nullptr);
  CMIDI(const CMIDI&) = delete;
  CMIDI& operator=(const CMIDI&) = delete;

  /// Checks the file image and sets up the tracks, then arms the stream.
  /// The bytes are not copied: they must outlive the player.
  bool Load(const std::uint8_t* data, std::uint32_t size);
  /// Starts looping playback.
  void Play() { m_player.Play(); }
  /// Stops playback and releases the device.
  bool Stop() { return m_player.Stop(); }

  const MidiFileReader& Reader() const { return m_reader; }
  const MidiStreamPlayer& Player() const { return m_player; }

 private:
  // In this order: the player, destroyed first, stops the stream before the
  // reader that its callbacks fill from goes away.
  MidiFileReader m_reader;
  MidiStreamPlayer m_player;
};
