#pragma once
// FluidSynth as the synthesizer of the clocked stream device, on the systems
// whose program plays through it (fluid_synth_posix.cpp; Windows has its own
// MIDI stream and never includes this).

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/midi_synth.h"

namespace platform {

/// Where distributions put a General MIDI SoundFont, in the order they are
/// tried.
extern const std::vector<std::string> kSoundFontPlaces;
/// The first of `places` that is a readable file; empty when none is.
std::string FindSoundFont(const std::vector<std::string>& places);

/// What the PulseAudio client library reads to find its server: the
/// process's environment and two system places.  The tests hand in their
/// own.
struct PulseWhereabouts {
  std::function<const char*(const char*)> getenv;
  std::string systemConfig = "/etc/pulse/client.conf";
  std::string systemSocket = "/var/run/pulse/native";
};
/// The process's own environment and the system's places.
PulseWhereabouts ProcessPulseWhereabouts();
/// The last `default-server` of a client.conf text; none when it sets none
/// (an empty value sets none).
std::optional<std::string> ClientConfServer(const std::string& text);
/// How deep the server lookup follows `.include` lines below a
/// configuration file: a chain of this many included files is read, one
/// more and the configuration is not resolved.
constexpr std::size_t kClientConfIncludeDepth = 16;
/// What a PulseAudio client would find where `where` says.
enum class PulseServer {
  NONE,   ///< no server: the library would try to start one
  FOUND,  ///< a server that the library would try
  /// A configuration that the lookup cannot read to its end: a file that
  /// includes itself, through however many others, in which the library
  /// would recurse until the process dies; or a chain of includes deeper
  /// than kClientConfIncludeDepth, or more files than the lookup reads.
  CONFIG_UNRESOLVED,
};
/// Where a PulseAudio client would find its server, in the client library's
/// order: its client.conf must resolve (PULSE_CLIENTCONFIG, else the
/// user's, else the system's, followed by its `.d` folder, each file with
/// the files its `.include` lines name in place), and then the server is
/// PULSE_SERVER, else the configuration's `default-server`, else the
/// user's socket (PULSE_RUNTIME_PATH, else XDG_RUNTIME_DIR/pulse) or the
/// system's.  A named server is there when one of its entries is: a local
/// socket that exists, or any network address, which is trusted.
PulseServer FindPulseServer(const PulseWhereabouts& where);

/// FluidSynth's audio drivers that have somewhere to play on this machine,
/// in the order they are tried: "pulseaudio" where a PulseAudio client
/// would find its server, "pipewire" where PipeWire's socket is, "alsa"
/// where there is a sound card; none at all where the PulseAudio
/// configuration does not resolve.
std::vector<std::string> UsableAudioDrivers();

struct FluidSettings;
struct FluidSynthHandle;
struct FluidAudioDriver;
using FluidLogFunction = void (*)(int level, const char* message, void* data);

/// The functions of FluidSynth 2 that the synthesizer uses; libfluidsynth.so.3
/// and .so.2 both have them with these signatures.
struct FluidLibrary {
  FluidLogFunction (*setLogFunction)(int, FluidLogFunction, void*);
  FluidSettings* (*newSettings)();
  void (*deleteSettings)(FluidSettings*);
  int (*settingsSetString)(FluidSettings*, const char*, const char*);
  FluidSynthHandle* (*newSynth)(FluidSettings*);
  void (*deleteSynth)(FluidSynthHandle*);
  int (*loadSoundFont)(FluidSynthHandle*, const char*, int);
  FluidAudioDriver* (*newAudioDriver)(FluidSettings*, FluidSynthHandle*);
  void (*deleteAudioDriver)(FluidAudioDriver*);
  int (*noteOn)(FluidSynthHandle*, int, int, int);
  int (*noteOff)(FluidSynthHandle*, int, int);
  int (*keyPressure)(FluidSynthHandle*, int, int, int);
  int (*controlChange)(FluidSynthHandle*, int, int, int);
  int (*programChange)(FluidSynthHandle*, int, int);
  int (*channelPressure)(FluidSynthHandle*, int, int);
  int (*pitchBend)(FluidSynthHandle*, int, int);
  int (*allSoundsOff)(FluidSynthHandle*, int);
};

/// FluidSynth on `f` with `soundFont`, trying the audio drivers of `drivers`
/// in order.  Every call into the library, from the start to the teardown,
/// is made on a thread of the synthesizer's own, so that a library that
/// hangs holds up neither the stream's clock nor the end of the process.
std::unique_ptr<MidiSynth> StartFluidSynth(const FluidLibrary& f, std::string soundFont,
                                           std::vector<std::string> drivers);
/// FluidSynth, loaded at run time, with the system's SoundFont and the audio
/// drivers that have somewhere to play: null without the library, a
/// SoundFont or any sound server or card.  The library's log, and that of
/// the GLib it brings, is kept quiet: the player never hears of the music.
std::unique_ptr<MidiSynth> StartFluidSynth();

}  // namespace platform
