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
