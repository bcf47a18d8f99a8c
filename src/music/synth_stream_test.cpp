// The player on the device that keeps the stream's time itself and hands
// each message to a synthesizer (the native program's music), at the speed
// the program plays.  Its clock is judged against the stream that the
// software device (the same device, playing without waiting) was given for
// the same song: every short message in order, each sent at the time that the
// records' deltas, tempo and time division give.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "music/cmidi.h"
#include "platform/fluid_synth.h"
#include "platform/midi_synth.h"
#include "testing/midi_test_support.h"
#include "testing/recording_synth.h"
#include "testing/test_support.h"

using namespace music_test;
using platform::ClockedMidiStreamDevice;
using platform::MidiSynth;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;
using testing_support::ScopedTempDir;

namespace {

constexpr auto kStopWait = milliseconds(MidiStreamPlayer::kStopWaitMilliseconds);
// The bound that the Windows stream meets in the end-to-end test: 99% of the
// messages within this much of their time ...
constexpr double kToleranceMs = 20.0;
// ... and none further off than a stall of a loaded machine.
constexpr double kStallMs = 250.0;

// About 1.1 s a pass: notes on two channels, a pitch bend, and a tempo
// change halfway that the following deltas must run at.
Bytes TempoSong() {
  TrackBody body;
  body.Tempo(0, 500000).At(0, {0xC0, 5}).At(0, {0xC1, 40});
  for (int i = 0; i < 12; ++i) {
    if (i == 6) body.Tempo(0, 300000);
    body.At(i == 0 ? 0 : 10, {0x90, static_cast<std::uint8_t>(60 + i), 0x50})
        .At(0, {0x91, static_cast<std::uint8_t>(48 + i), 0x40})
        .At(5, {0xE0, 0x00, static_cast<std::uint8_t>(0x40 + i)})
        .At(5, {0x80, static_cast<std::uint8_t>(60 + i), 0x00});
  }
  return MidiFile(96, {body.End(10)});
}

// The short messages of the records that the software device received, each
// with its time in the stream (ms), by the device rules: a delta runs at the
// tempo in force before its own record.
std::vector<std::pair<double, std::uint32_t>> Predicted(const SoftwareMidiDevice& device,
                                                        std::uint32_t division) {
  std::vector<std::pair<double, std::uint32_t>> out;
  double micros = 0;
  std::uint32_t tempo = 500000;
  for (const auto& buffer : device.QueuedBuffers()) {
    for (const Record& record : buffer) {
      micros += double(record.delta) * tempo / division;
      if ((record.event >> 24 & 0x3F) == 1) tempo = record.event & 0xFFFFFF;
      if ((record.event >> 24 & 0x3F) == 0) out.emplace_back(micros / 1000, record.event & 0xFFFFFF);
    }
  }
  return out;
}

class SynthStreamTest : public ::testing::Test {
 protected:
  bool Load(CMIDI& p, Bytes bytes) {
    song_ = std::move(bytes);
    return p.Load(song_.data(), static_cast<std::uint32_t>(song_.size()));
  }

  Bytes song_;
  std::shared_ptr<SynthLog> log_ = std::make_shared<SynthLog>();
  RecordingHooks hooks_;
};

// Two passes and more of the song, on a synthesizer that takes a while to
// start: the song waits for it and starts at its beginning, then every
// message is the one the stream holds, at its time.
TEST_F(SynthStreamTest, MessagesGoToTheSynthesizerInOrderAtTheirTimes) {
  const Bytes song = TempoSong();
  SoftwareMidiDevice given(0);
  {
    CMIDI player(given, &hooks_);
    ASSERT_TRUE(Load(player, song));
    player.Play();
    ASSERT_TRUE(given.WaitForBuffersPlayed(40, milliseconds(5000)));
  }
  const auto predicted = Predicted(given, 96);

  ClockedMidiStreamDevice device(RecordingSynths(log_, milliseconds(150)));
  {
    CMIDI player(device, &hooks_);
    ASSERT_TRUE(Load(player, song));
    player.Play();
    std::this_thread::sleep_for(milliseconds(150 + 2600));
  }
  EXPECT_TRUE(hooks_.deviceErrors.empty());
  // Before the log's lock: the device's thread takes the two the other way.
  const ClockedMidiStreamDevice::Lateness lateness = device.MessageLateness();
  std::lock_guard<std::mutex> lock(log_->mutex);
  const auto& played = log_->messages;
  ASSERT_GT(played.size(), 2 * 12 * 4u + 2) << "not past the loop";
  ASSERT_LE(played.size(), predicted.size());
  EXPECT_GE(played.front().first, log_->ready);
  std::vector<double> off;
  for (std::size_t i = 0; i < played.size(); ++i) {
    ASSERT_EQ(played[i].second, predicted[i].second) << "message " << i;
    double at = std::chrono::duration<double, std::milli>(played[i].first - played.front().first).count();
    off.push_back(std::abs(at - predicted[i].first));
  }
  std::sort(off.begin(), off.end());
  double p99 = off[static_cast<std::size_t>(0.99 * (off.size() - 1))];
  std::printf("  %zu messages; off by %.2f ms at the 99th percentile, %.2f ms at most\n", off.size(), p99,
              off.back());
  EXPECT_LE(p99, kToleranceMs);
  EXPECT_LE(off.back(), kStallMs);

  // The device's own reckoning of how late it sent them agrees.
  std::uint32_t counted = 0, ms = 0;
  for (std::uint32_t n : lateness) counted += n;
  EXPECT_EQ(counted, played.size());
  std::uint32_t seen = 0;
  for (ms = 0; ms < lateness.size() && (seen += lateness[ms]) < 0.99 * counted;) ++ms;
  EXPECT_LE(ms, kToleranceMs);
  // The end silenced the synthesizer and let go of it.
  EXPECT_GE(log_->silences, 1);
  EXPECT_TRUE(log_->destroyed);
}

// A synthesizer that never starts (no sound server, a driver that fails) or
// takes its time: the player runs silent and ends at once, as without a
// device, and nothing is sent.
TEST_F(SynthStreamTest, ASynthesizerThatFailsOrNeverStartsLeavesTheRunSilentAndTheEndPrompt) {
  struct Case {
    const char* name;
    Clock::duration startup;
    bool fails;
  };
  for (const Case& c : {Case{"fails", milliseconds(0), true}, Case{"fails later", milliseconds(50), true},
                        Case{"never starts", std::chrono::hours(1), false}}) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<SynthLog>();
    ClockedMidiStreamDevice device(RecordingSynths(log, c.startup, c.fails));
    Clock::time_point ended;
    {
      CMIDI player(device, &hooks_);
      ASSERT_TRUE(Load(player, TempoSong()));
      player.Play();
      std::this_thread::sleep_for(milliseconds(200));
      ended = Clock::now();
    }
    EXPECT_LT(Clock::now() - ended, milliseconds(50));
    std::lock_guard<std::mutex> lock(log->mutex);
    EXPECT_TRUE(log->messages.empty());
    EXPECT_TRUE(log->destroyed);
    EXPECT_TRUE(hooks_.deviceErrors.empty());
  }
}

// Without a synthesizer the stream does not open: the player is silent from
// the start, exactly as on Windows without a MIDI device.
TEST_F(SynthStreamTest, WithoutASynthesizerTheStreamDoesNotOpen) {
  ClockedMidiStreamDevice device([] { return std::unique_ptr<MidiSynth>(); });
  CMIDI player(device, &hooks_);
  EXPECT_FALSE(Load(player, TempoSong()));
  EXPECT_EQ(player.Player().Stream(), nullptr);
  ASSERT_EQ(hooks_.deviceErrors.size(), 1u);
  EXPECT_EQ(hooks_.deviceErrors[0], platform::kMidiNoDriver);
}

// A FluidSynth of the test's own behind the library's functions: its objects
// are tokens, and it keeps what it was asked to sound, or hangs in every
// note-on until the test lets it go.
struct FakeFluid {
  std::mutex mutex;
  std::condition_variable changed;
  bool noteOnHangs = false;
  bool released = false;
  int hanging = 0;                     // note-ons inside the library
  std::vector<std::uint32_t> sounded;  // as short messages; 0 for all sounds off
  std::string driverName;
  int deleted = 0;  // driver, synthesizer and settings

  void Sounded(std::uint32_t message) {
    std::lock_guard<std::mutex> lock(mutex);
    sounded.push_back(message);
    changed.notify_all();
  }
  void Deleted() {
    std::lock_guard<std::mutex> lock(mutex);
    ++deleted;
    changed.notify_all();
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex);
    released = true;
    changed.notify_all();
  }
  // True once `done` holds, within two seconds.
  template <typename Done>
  bool WaitFor(Done done) {
    std::unique_lock<std::mutex> lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(2), done);
  }
};

FakeFluid* fake = nullptr;
char token = 0;

platform::FluidLibrary FakeLibrary() {
  using namespace platform;
  FluidLibrary f{};
  f.setLogFunction = [](int, FluidLogFunction, void*) -> FluidLogFunction { return nullptr; };
  f.newSettings = [] { return reinterpret_cast<FluidSettings*>(&token); };
  f.deleteSettings = [](FluidSettings*) { fake->Deleted(); };
  f.settingsSetString = [](FluidSettings*, const char*, const char* value) {
    if (std::string(value) != "fake") return -1;
    fake->driverName = value;
    return 0;
  };
  f.newSynth = [](FluidSettings*) { return reinterpret_cast<FluidSynthHandle*>(&token); };
  f.deleteSynth = [](FluidSynthHandle*) { fake->Deleted(); };
  f.loadSoundFont = [](FluidSynthHandle*, const char*, int) { return 1; };
  f.newAudioDriver = [](FluidSettings*, FluidSynthHandle*) {
    return reinterpret_cast<FluidAudioDriver*>(&token);
  };
  f.deleteAudioDriver = [](FluidAudioDriver*) { fake->Deleted(); };
  f.noteOn = [](FluidSynthHandle*, int channel, int key, int velocity) {
    std::unique_lock<std::mutex> lock(fake->mutex);
    if (fake->noteOnHangs) {
      ++fake->hanging;
      fake->changed.notify_all();
      fake->changed.wait(lock, [] { return fake->released; });
      --fake->hanging;
    }
    fake->sounded.push_back(0x90u | channel | key << 8 | velocity << 16);
    fake->changed.notify_all();
    return 0;
  };
  f.noteOff = [](FluidSynthHandle*, int channel, int key) {
    fake->Sounded(0x80u | channel | key << 8);
    return 0;
  };
  f.keyPressure = [](FluidSynthHandle*, int channel, int key, int value) {
    fake->Sounded(0xA0u | channel | key << 8 | value << 16);
    return 0;
  };
  f.controlChange = [](FluidSynthHandle*, int channel, int number, int value) {
    fake->Sounded(0xB0u | channel | number << 8 | value << 16);
    return 0;
  };
  f.programChange = [](FluidSynthHandle*, int channel, int program) {
    fake->Sounded(0xC0u | channel | program << 8);
    return 0;
  };
  f.channelPressure = [](FluidSynthHandle*, int channel, int value) {
    fake->Sounded(0xD0u | channel | value << 8);
    return 0;
  };
  f.pitchBend = [](FluidSynthHandle*, int channel, int value) {
    fake->Sounded(0xE0u | channel | (value & 0x7F) << 8 | (value >> 7) << 16);
    return 0;
  };
  f.allSoundsOff = [](FluidSynthHandle*, int) {
    fake->Sounded(0);
    return 0;
  };
  return f;
}

class FluidSynthTest : public ::testing::Test {
 protected:
  FluidSynthTest() { fake = &fake_; }
  // A thread still inside the fake is let go, and the test waits until the
  // library has been let go of, so that nothing outlives the fake.
  ~FluidSynthTest() override {
    fake_.Release();
    EXPECT_TRUE(fake_.WaitFor([this] { return fake_.deleted == 3; }));
    fake = nullptr;
  }

  std::unique_ptr<MidiSynth> Start() {
    return platform::StartFluidSynth(library_, "song.sf2", {"nosuch", "fake"});
  }

  FakeFluid fake_;
  const platform::FluidLibrary library_ = FakeLibrary();
  RecordingHooks hooks_;
};

// Every message in order and a silence; the end silences the library once
// more and lets go of it.
TEST_F(FluidSynthTest, MessagesReachTheLibraryInOrderAndTheEndLetsGoOfIt) {
  std::unique_ptr<MidiSynth> synth = Start();
  const Clock::time_point deadline = Clock::now() + std::chrono::seconds(2);
  while (synth->Poll() == MidiSynth::State::STARTING && Clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(1));
  }
  ASSERT_EQ(synth->Poll(), MidiSynth::State::READY);
  const std::vector<std::uint32_t> sent = {Short(0xC1, 40),         Short(0x91, 60, 100), Short(0xB1, 7, 90),
                                           Short(0xE1, 0x12, 0x40), Short(0x81, 60),      Short(0xA2, 61, 5),
                                           Short(0xD3, 70)};
  for (std::uint32_t message : sent) synth->Send(message);
  ASSERT_TRUE(fake_.WaitFor([&] { return fake_.sounded.size() == sent.size(); }));
  synth->Silence();
  ASSERT_TRUE(fake_.WaitFor([&] { return fake_.sounded.size() == sent.size() + 1; }));
  synth.reset();
  ASSERT_TRUE(fake_.WaitFor([this] { return fake_.deleted == 3; }));
  std::vector<std::uint32_t> expected = sent;
  expected.insert(expected.end(), {0, 0});  // the silence, then the one of the end
  EXPECT_EQ(fake_.sounded, expected);
  EXPECT_EQ(fake_.driverName, "fake");
}

// A library whose note-on never returns: the music's messages keep being
// accepted, and the player and its device end at once, as with a healthy
// one; the thread stuck in the library is left behind.
TEST_F(FluidSynthTest, ALibraryThatHangsHoldsUpNeitherThePlayerNorItsEnd) {
  fake_.noteOnHangs = true;
  Bytes song = TempoSong();
  auto run = std::async(std::launch::async, [&]() -> Clock::duration {
    auto device = std::make_unique<ClockedMidiStreamDevice>([this] { return Start(); });
    auto player = std::make_unique<CMIDI>(*device, &hooks_);
    (void)player->Load(song.data(), static_cast<std::uint32_t>(song.size()));
    player->Play();
    // Well into the song, the library stuck in its first note all along.
    EXPECT_TRUE(fake_.WaitFor([this] { return fake_.hanging == 1; }));
    std::this_thread::sleep_for(milliseconds(300));
    const Clock::time_point stopping = Clock::now();
    player.reset();
    device.reset();
    return Clock::now() - stopping;
  });
  if (run.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
    ADD_FAILURE() << "the player's end waits for the library";
    fake_.Release();
  }
  EXPECT_LT(run.get(), kStopWait / 10);
  std::lock_guard<std::mutex> lock(fake_.mutex);
  EXPECT_EQ(fake_.hanging, 1);
}

// The first readable SoundFont of the list, whatever else lies in the way.
TEST(SoundFontTest, TheFirstReadableFileOfThePlacesIsTaken) {
  ScopedTempDir dir;
  const std::string folder = dir.Path().string() + "/folder.sf2";
  const std::string first = dir.Path().string() + "/first.sf2";
  const std::string second = dir.Path().string() + "/second.sf2";
  std::filesystem::create_directory(folder);
  std::ofstream(first) << "sfbk";
  std::ofstream(second) << "sfbk";
  const std::string missing = dir.Path().string() + "/missing.sf2";
  EXPECT_EQ(platform::FindSoundFont({missing, folder, first, second}), first);
  EXPECT_EQ(platform::FindSoundFont({missing, folder}), "");
  EXPECT_EQ(platform::FindSoundFont({}), "");
}

// The system's device on whatever this machine has (FluidSynth or not, a
// sound server or not): the run ends at once, with no wait added.
TEST(SystemDeviceTest, TheSystemDeviceEndsAtOnceWhateverTheMachineHas) {
  Bytes song = TempoSong();
  Clock::time_point ended;
  {
    CMIDI player;
    (void)player.Load(song.data(), static_cast<std::uint32_t>(song.size()));
    player.Play();
    std::this_thread::sleep_for(milliseconds(300));
    ended = Clock::now();
  }
  EXPECT_LT(Clock::now() - ended, kStopWait / 10);
}

}  // namespace
