#include "platform/fluid_synth.h"
#include "platform/midi_stream.h"

namespace platform {

// FluidSynth where it and a SoundFont are installed.  Without them the
// stream never opens, and the player stays silent exactly as on a Windows
// machine without a MIDI device.
MidiStreamDevice& SystemMidiStreamDevice() {
  static ClockedMidiStreamDevice device([] { return StartFluidSynth(); });
  return device;
}

}  // namespace platform
