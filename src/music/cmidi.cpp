/*
 * Joins the reader to the player that it feeds; Load arms the stream only once the reader accepts
 * the file.
 */
#include "music/cmidi.h"

CMIDI::CMIDI() : CMIDI(platform::SystemMidiStreamDevice()) {}

CMIDI::CMIDI(platform::MidiStreamDevice& device, MidiErrorHooks* hooks)
    : m_reader(hooks), m_player(device, m_reader, hooks) {}

bool CMIDI::Load(const std::uint8_t* data, std::uint32_t size) {
  if (!m_reader.Load(data, size)) return false;
  return m_player.ArmStream();
}
