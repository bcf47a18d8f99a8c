#include "platform/midi_stream.h"
#include "platform/midi_stream_event.h"

namespace platform {
namespace {

// No system MIDI output here: the stream never opens, every call on a stream
// fails on its invalid handle, and the player stays silent exactly as on a
// Windows machine without a MIDI device.
class NullMidiStreamDevice final : public MidiStreamDevice {
 public:
  std::uint32_t StreamOpen(MidiStreamHandle* stream, std::uint32_t*, MidiStreamCallback,
                           std::uintptr_t) override {
    *stream = nullptr;
    return kMidiNoDriver;
  }
  std::uint32_t StreamTimeDivision(MidiStreamHandle, std::uint32_t) override { return kMidiInvalidHandle; }
  std::uint32_t PrepareHeader(MidiStreamHandle, MidiHeader*) override { return kMidiInvalidHandle; }
  std::uint32_t UnprepareHeader(MidiStreamHandle, MidiHeader*) override { return kMidiInvalidHandle; }
  std::uint32_t StreamOut(MidiStreamHandle, MidiHeader*) override { return kMidiInvalidHandle; }
  std::uint32_t StreamRestart(MidiStreamHandle) override { return kMidiInvalidHandle; }
  std::uint32_t StreamStop(MidiStreamHandle) override { return kMidiInvalidHandle; }
  std::uint32_t Reset(MidiStreamHandle) override { return kMidiInvalidHandle; }
  std::uint32_t StreamClose(MidiStreamHandle) override { return kMidiInvalidHandle; }

  MidiEventHandle CreateAutoResetEvent(const wchar_t*) override { return new PortableEvent; }
  void SignalEvent(MidiEventHandle event) override {
    if (event) static_cast<PortableEvent*>(event)->Signal();
  }
  EventWait WaitForEvent(MidiEventHandle event, std::uint32_t milliseconds) override {
    return event ? static_cast<PortableEvent*>(event)->Wait(milliseconds) : EventWait::FAILED;
  }
  void CloseEvent(MidiEventHandle event) override { delete static_cast<PortableEvent*>(event); }
};

}  // namespace

MidiStreamDevice& SystemMidiStreamDevice() {
  static NullMidiStreamDevice device;
  return device;
}

}  // namespace platform
