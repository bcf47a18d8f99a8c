// FluidSynth as the synthesizer of the clocked stream device.  The library
// is loaded at run time, so that the program starts with the C library alone
// and plays music wherever FluidSynth and a SoundFont happen to be installed.
// Its few C functions are declared here with opaque pointers: the build
// needs no FluidSynth headers.

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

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

struct FluidSettings;
struct FluidSynthHandle;
struct FluidAudioDriver;
using FluidLogFunction = void (*)(int level, const char* message, void* data);

constexpr int kFluidOk = 0;
constexpr int kFluidLogLevels = 5;  // panic, error, warning, information, debug

// The functions of FluidSynth 2 that the synthesizer uses; libfluidsynth.so.3
// and .so.2 both have them with these signatures.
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

template <typename Function>
bool Bind(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

void QuietLog(int, const char*, void*) {}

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
    return &f;
  }();
  return kLoaded;
}

// ALSA only where the machine has a sound card of its own: without one the
// ALSA library writes its complaints to standard error.
bool HasSoundCard() {
  DIR* folder = opendir("/dev/snd");
  if (!folder) return false;
  bool found = false;
  while (dirent* entry = readdir(folder)) {
    if (std::strncmp(entry->d_name, "pcmC", 4) == 0) found = true;
  }
  closedir(folder);
  return found;
}

// A sound server of the desktop's: its socket in the user's runtime folder,
// or a server named for its clients.  Without one the PulseAudio client
// library would try to start a server itself and complain on standard error
// where it cannot (a user without a home, say).
bool HasSoundServer(const char* socket) {
  if (std::strcmp(socket, "pulse/native") == 0) {
    const char* named = std::getenv("PULSE_SERVER");
    if (named && *named) return true;
  }
  std::vector<std::string> folders;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) folders.push_back(runtime);
  folders.push_back("/run/user/" + std::to_string(getuid()));
  for (const std::string& folder : folders) {
    struct stat info;
    if (stat((folder + "/" + socket).c_str(), &info) == 0 && S_ISSOCK(info.st_mode)) return true;
  }
  return false;
}

// What the synthesizer's threads share: the starting thread may outlive the
// synthesizer object (a sound server that never answers), and then cleans
// up after itself.
struct FluidState {
  const FluidLibrary* f = nullptr;
  std::string soundFont;
  std::mutex mutex;
  std::condition_variable changed;
  MidiSynth::State state = MidiSynth::State::STARTING;
  bool abandoned = false;  // the synthesizer object is gone
  bool tornDown = false;
  FluidSettings* settings = nullptr;
  FluidSynthHandle* synth = nullptr;
  FluidAudioDriver* driver = nullptr;

  void TearDown() {
    if (driver) f->deleteAudioDriver(driver);
    if (synth) f->deleteSynth(synth);
    if (settings) f->deleteSettings(settings);
    driver = nullptr;
    synth = nullptr;
    settings = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    tornDown = true;
    changed.notify_all();
  }
};

// The desktop's sound server first: PulseAudio, which PipeWire also
// serves; PipeWire's own protocol where FluidSynth was built with it; ALSA
// last.  A driver that FluidSynth was built without is refused by the
// setting itself.
FluidAudioDriver* StartAudioDriver(const FluidLibrary& f, FluidSettings* settings, FluidSynthHandle* synth) {
  struct Driver {
    const char* name;
    bool usable;
  };
  const Driver drivers[] = {{"pulseaudio", HasSoundServer("pulse/native")},
                            {"pipewire", HasSoundServer("pipewire-0")},
                            {"alsa", HasSoundCard()}};
  for (const Driver& driver : drivers) {
    const char* name = driver.name;
    if (!driver.usable) continue;
    if (f.settingsSetString(settings, "audio.driver", name) != kFluidOk) continue;
    if (FluidAudioDriver* driver = f.newAudioDriver(settings, synth)) return driver;
  }
  return nullptr;
}

void Start(const std::shared_ptr<FluidState>& shared) {
  const FluidLibrary& f = *shared->f;
  FluidState made;  // filled here, handed over when complete
  made.f = &f;
  made.settings = f.newSettings();
  if (made.settings) made.synth = f.newSynth(made.settings);
  bool loaded = made.synth && f.loadSoundFont(made.synth, shared->soundFont.c_str(), 1) >= 0;
  if (loaded) made.driver = StartAudioDriver(f, made.settings, made.synth);
  std::unique_lock<std::mutex> lock(shared->mutex);
  if (shared->abandoned || !made.driver) {
    if (!shared->abandoned) shared->state = MidiSynth::State::FAILED;
    lock.unlock();
    made.TearDown();
    return;
  }
  shared->settings = made.settings;
  shared->synth = made.synth;
  shared->driver = made.driver;
  shared->state = MidiSynth::State::READY;
}

// How long the end of the program waits for FluidSynth to let go of the
// sound server: a healthy one takes a few milliseconds, a hung one forever.
constexpr auto kTeardownWait = std::chrono::milliseconds(30);

class FluidSynth final : public MidiSynth {
 public:
  FluidSynth(const FluidLibrary& f, std::string soundFont) : shared_(std::make_shared<FluidState>()) {
    shared_->f = &f;
    shared_->soundFont = std::move(soundFont);
    std::thread(Start, shared_).detach();
  }

  ~FluidSynth() override {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->abandoned = true;
    if (shared_->state != State::READY) return;  // the starting thread cleans up, or nothing is left
    shared_->f->allSoundsOff(shared_->synth, -1);
    lock.unlock();
    std::thread([shared = shared_] { shared->TearDown(); }).detach();
    lock.lock();
    shared_->changed.wait_for(lock, kTeardownWait, [this] { return shared_->tornDown; });
  }

  State Poll() override {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->state;
  }

  // Set once READY and kept until the destructor: read without the lock.
  void Send(std::uint32_t message) override {
    const FluidLibrary& f = *shared_->f;
    FluidSynthHandle* synth = shared_->synth;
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
        break;
    }
  }

  void Silence() override { shared_->f->allSoundsOff(shared_->synth, -1); }

 private:
  std::shared_ptr<FluidState> shared_;
};

}  // namespace

std::unique_ptr<MidiSynth> StartFluidSynth() {
  // Nowhere to play: the library is not even loaded, and the run is the
  // silent one of old to the byte, its memory and threads included.
  if (!HasSoundServer("pulse/native") && !HasSoundServer("pipewire-0") && !HasSoundCard()) return nullptr;
  const FluidLibrary* f = LoadFluidSynth();
  if (!f) return nullptr;
  std::string soundFont = FindSoundFont(kSoundFontPlaces);
  if (soundFont.empty()) return nullptr;
  return std::make_unique<FluidSynth>(*f, std::move(soundFont));
}

}  // namespace platform
