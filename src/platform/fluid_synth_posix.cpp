// FluidSynth as the synthesizer of the clocked stream device.  The library
// is loaded at run time, so that the program starts with the C library alone
// and plays music wherever FluidSynth and a SoundFont happen to be installed.
// Its few C functions are declared in fluid_synth.h with opaque pointers:
// the build needs no FluidSynth headers.

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/fluid_synth.h"

namespace platform {

const std::vector<std::string> kSoundFontPlaces = {
    "/usr/share/sounds/sf2/default-GM.sf2",  // Debian and Ubuntu: the alternatives' choice
    "/usr/share/sounds/sf2/FluidR3_GM.sf2", "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",  // Arch, SteamOS, Fedora
    "/usr/share/soundfonts/FluidR3_GM.sf2",
};

std::string FindSoundFont(const std::vector<std::string>& places) {
  for (const std::string& place : places) {
    struct stat info;
    if (stat(place.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(place.c_str(), R_OK) == 0) {
      return place;
    }
  }
  return {};
}

namespace {

constexpr int kFluidOk = 0;
constexpr int kFluidLogLevels = 5;  // panic, error, warning, information, debug

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

void QuietLog(int, const char*, void*) {}

// GLib's log, as the libraries under FluidSynth use it (a damaged SoundFont
// makes its instrument library fail an assertion, which GLib prints as a
// CRITICAL line).  Its types, by value: a level is an int, a writer's
// answer G_LOG_WRITER_HANDLED.
using GlibLogHandler = void (*)(const char* domain, int level, const char* message, void* data);
using GlibLogWriter = int (*)(int level, const void* fields, std::size_t count, void* data);
constexpr int kGlibLogWriterHandled = 1;

void QuietGlibLog(const char*, int, const char*, void*) {}
int QuietGlibWriter(int, const void*, std::size_t, void*) { return kGlibLogWriterHandled; }

// Messages logged the old way go to the default handler, structured ones to
// the writer; both are made silent.  Only the GLib that FluidSynth brought
// is touched, and only once for the process (GLib takes one writer).
void QuietGlib() {
  void* glib = dlopen("libglib-2.0.so.0", RTLD_NOW | RTLD_NOLOAD);
  if (!glib) return;
  GlibLogHandler (*setDefaultHandler)(GlibLogHandler, void*) = nullptr;
  if (Bind(glib, "g_log_set_default_handler", setDefaultHandler)) setDefaultHandler(&QuietGlibLog, nullptr);
  void (*setWriter)(GlibLogWriter, void*, void (*)(void*)) = nullptr;
  if (Bind(glib, "g_log_set_writer_func", setWriter)) setWriter(&QuietGlibWriter, nullptr, nullptr);
}

// Loaded once for the process and never unloaded: the library brings its own
// threads and libraries, which do not all survive being unloaded.
const FluidLibrary* LoadFluidSynth() {
  static const FluidLibrary* const kLoaded = []() -> const FluidLibrary* {
    void* library = nullptr;
    for (const char* name : {"libfluidsynth.so.3", "libfluidsynth.so.2"}) {
      if ((library = dlopen(name, RTLD_NOW | RTLD_LOCAL))) break;
    }
    if (!library) return nullptr;
    static FluidLibrary f;
    bool bound =
        Bind(library, "fluid_set_log_function", f.setLogFunction) &&
        Bind(library, "new_fluid_settings", f.newSettings) &&
        Bind(library, "delete_fluid_settings", f.deleteSettings) &&
        Bind(library, "fluid_settings_setstr", f.settingsSetString) &&
        Bind(library, "new_fluid_synth", f.newSynth) && Bind(library, "delete_fluid_synth", f.deleteSynth) &&
        Bind(library, "fluid_synth_sfload", f.loadSoundFont) &&
        Bind(library, "new_fluid_audio_driver", f.newAudioDriver) &&
        Bind(library, "delete_fluid_audio_driver", f.deleteAudioDriver) &&
        Bind(library, "fluid_synth_noteon", f.noteOn) && Bind(library, "fluid_synth_noteoff", f.noteOff) &&
        Bind(library, "fluid_synth_key_pressure", f.keyPressure) &&
        Bind(library, "fluid_synth_cc", f.controlChange) &&
        Bind(library, "fluid_synth_program_change", f.programChange) &&
        Bind(library, "fluid_synth_channel_pressure", f.channelPressure) &&
        Bind(library, "fluid_synth_pitch_bend", f.pitchBend) &&
        Bind(library, "fluid_synth_all_sounds_off", f.allSoundsOff);
    if (!bound) return nullptr;
    for (int level = 0; level < kFluidLogLevels; ++level) f.setLogFunction(level, &QuietLog, nullptr);
    QuietGlib();
    return &f;
  }();
  return kLoaded;
}

// Not a short message (those have the status bit): every channel quiet.
constexpr std::uint32_t kSilenceAll = 0;
// Messages waiting for a library that has fallen behind; beyond this they
// are dropped rather than kept without end for one that hangs.
constexpr std::size_t kPendingLimit = 4096;
// How long the end of the program waits for FluidSynth to let go of the
// sound server: a healthy one takes a few milliseconds (more on a busy
// machine), a hung one forever.  A thread still inside the library when the
// process ends is ended with it: the library is never unloaded.
constexpr auto kTeardownWait = std::chrono::milliseconds(100);

// What the synthesizer object and the thread that makes every library call
// share.  The thread may outlive the object (a library or a sound server
// that never answers), and then ends on its own, or never: the process
// does not wait for it.
struct FluidState {
  const FluidLibrary* f = nullptr;
  std::string soundFont;
  std::vector<std::string> drivers;
  std::mutex mutex;
  std::condition_variable changed;
  MidiSynth::State state = MidiSynth::State::STARTING;
  std::deque<std::uint32_t> pending;
  bool abandoned = false;  // the synthesizer object is gone
  bool finished = false;   // the library has let go of everything
};

// The library's objects, touched only by the synthesizer's thread.
struct FluidObjects {
  FluidSettings* settings = nullptr;
  FluidSynthHandle* synth = nullptr;
  FluidAudioDriver* driver = nullptr;
};

FluidAudioDriver* StartAudioDriver(const FluidState& s, const FluidObjects& made) {
  for (const std::string& name : s.drivers) {
    // A driver that FluidSynth was built without is refused by the setting.
    if (s.f->settingsSetString(made.settings, "audio.driver", name.c_str()) != kFluidOk) continue;
    if (FluidAudioDriver* driver = s.f->newAudioDriver(made.settings, made.synth)) return driver;
  }
  return nullptr;
}

FluidObjects Open(const FluidState& s) {
  FluidObjects made;
  made.settings = s.f->newSettings();
  if (made.settings) made.synth = s.f->newSynth(made.settings);
  if (made.synth && s.f->loadSoundFont(made.synth, s.soundFont.c_str(), 1) >= 0) {
    made.driver = StartAudioDriver(s, made);
  }
  return made;
}

void Close(const FluidLibrary& f, const FluidObjects& made) {
  if (made.synth) f.allSoundsOff(made.synth, -1);
  if (made.driver) f.deleteAudioDriver(made.driver);
  if (made.synth) f.deleteSynth(made.synth);
  if (made.settings) f.deleteSettings(made.settings);
}

void Sound(const FluidLibrary& f, FluidSynthHandle* synth, std::uint32_t message) {
  const int channel = message & 0x0F;
  const int data1 = message >> 8 & 0x7F;
  const int data2 = message >> 16 & 0x7F;
  switch (message & 0xF0) {
    case 0x80:
      f.noteOff(synth, channel, data1);
      break;
    case 0x90:
      f.noteOn(synth, channel, data1, data2);  // velocity 0 is a note-off to FluidSynth too
      break;
    case 0xA0:
      f.keyPressure(synth, channel, data1, data2);
      break;
    case 0xB0:
      f.controlChange(synth, channel, data1, data2);
      break;
    case 0xC0:
      f.programChange(synth, channel, data1);
      break;
    case 0xD0:
      f.channelPressure(synth, channel, data1);
      break;
    case 0xE0:
      f.pitchBend(synth, channel, data1 | data2 << 7);
      break;
    default:
      if (message == kSilenceAll) f.allSoundsOff(synth, -1);
      break;
  }
}

// Hands the messages to the library as they come, outside the lock, until
// the synthesizer object is gone.
void Play(FluidState& s, FluidSynthHandle* synth) {
  std::unique_lock<std::mutex> lock(s.mutex);
  for (;;) {
    s.changed.wait(lock, [&s] { return s.abandoned || !s.pending.empty(); });
    if (s.abandoned) return;
    std::deque<std::uint32_t> batch;
    batch.swap(s.pending);
    lock.unlock();
    for (std::uint32_t message : batch) Sound(*s.f, synth, message);
    lock.lock();
  }
}

void Run(const std::shared_ptr<FluidState>& shared) {
  FluidState& s = *shared;
  FluidObjects made = Open(s);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.state = made.driver ? MidiSynth::State::READY : MidiSynth::State::FAILED;
  }
  if (made.driver) Play(s, made.synth);
  Close(*s.f, made);
  std::lock_guard<std::mutex> lock(s.mutex);
  s.finished = true;
  s.changed.notify_all();
}

class FluidSynth final : public MidiSynth {
 public:
  FluidSynth(const FluidLibrary& f, std::string soundFont, std::vector<std::string> drivers)
      : shared_(std::make_shared<FluidState>()) {
    shared_->f = &f;
    shared_->soundFont = std::move(soundFont);
    shared_->drivers = std::move(drivers);
    std::thread(Run, shared_).detach();
  }

  // Bounded whatever the library does: a thread stuck inside it is left
  // there, and the process ends without it.
  ~FluidSynth() override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->abandoned = true;
    shared_->changed.notify_all();
    shared_->changed.wait_for(lock, kTeardownWait, [this] { return shared_->finished; });
  }

  State Poll() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->state;
  }

  void Send(std::uint32_t message) override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    if (shared_->pending.size() >= kPendingLimit) return;
    shared_->pending.push_back(message);
    shared_->changed.notify_all();
  }

  // What has not sounded yet never will.
  void Silence() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->pending.clear();
    shared_->pending.push_back(kSilenceAll);
    shared_->changed.notify_all();
  }

 private:
  std::shared_ptr<FluidState> shared_;
};

}  // namespace

std::unique_ptr<MidiSynth> StartFluidSynth(const FluidLibrary& f, std::string soundFont,
                                           std::vector<std::string> drivers) {
  return std::make_unique<FluidSynth>(f, std::move(soundFont), std::move(drivers));
}

std::unique_ptr<MidiSynth> StartFluidSynth() {
  // Nowhere to play: the library is not even loaded, and the run is the
  // silent one of old to the byte, its memory and threads included.
  std::vector<std::string> drivers = UsableAudioDrivers();
  if (drivers.empty()) return nullptr;
  const FluidLibrary* f = LoadFluidSynth();
  if (!f) return nullptr;
  std::string soundFont = FindSoundFont(kSoundFontPlaces);
  if (soundFont.empty()) return nullptr;
  return StartFluidSynth(*f, std::move(soundFont), std::move(drivers));
}

}  // namespace platform
