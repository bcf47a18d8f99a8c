#pragma once
// FluidSynth as the synthesizer of the clocked stream device, on the systems
// whose program plays through it (fluid_synth_posix.cpp; Windows has its own
// MIDI stream and never includes this).

#include <memory>
#include <string>
#include <vector>

#include "platform/midi_synth.h"

namespace platform {

/// Where distributions put a General MIDI SoundFont, in the order they are
/// tried.
extern const std::vector<std::string> kSoundFontPlaces;
/// The first of `places` that is a readable file; empty when none is.
std::string FindSoundFont(const std::vector<std::string>& places);
/// FluidSynth, loaded at run time, with the system's SoundFont, starting
/// its audio driver on a thread of its own: null without the library or a
/// SoundFont.  Its log is kept quiet: the player never hears of the music.
std::unique_ptr<MidiSynth> StartFluidSynth();

}  // namespace platform
