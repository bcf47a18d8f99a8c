#include "music/cmidi.h"

#include <chrono>
#include <memory>
#include <thread>

#include "gtest/gtest.h"
#include "testing/midi_test_support.h"

using namespace music_test;
using Call = SoftwareMidiDevice::Call;
using std::chrono::milliseconds;

namespace {

constexpr std::uint32_t kFailure = 7;  // any nonzero result

// A song that keeps the device busy: a note every 24 ticks (25 ms at 480
// ticks a quarter and 500,000 us), so each buffer holds about three.
Bytes SteadySong(int notes = 4000) {
  TrackBody body;
  body.Tempo(0, 500000);
  for (int i = 0; i < notes; ++i)
    body.At(i == 0 ? 0 : 24, {0x90, static_cast<std::uint8_t>(40 + i % 40), 0x40});
  return MidiFile(480, {body.End()});
}

std::chrono::steady_clock::duration TotalWaited(const SoftwareMidiDevice& device) {
  std::chrono::steady_clock::duration total{};
  for (const auto& w : device.EventWaits()) total += w.waited;
  return total;
}

constexpr auto kStopWait = milliseconds(MidiStreamPlayer::kStopWaitMilliseconds);

class PlayerTest : public ::testing::Test {
 protected:
  bool Load(CMIDI& p, Bytes bytes) {
    song_ = std::move(bytes);
    return p.Load(song_.data(), static_cast<std::uint32_t>(song_.size()));
  }

  Bytes song_;
  SoftwareMidiDevice device_{1.0};
  RecordingHooks hooks_;
};

TEST_F(PlayerTest, StopWithBothBuffersQueuedReturnsAsSoonAsBothAreBack) {
  CMIDI player(device_, &hooks_);
  ASSERT_TRUE(Load(player, SteadySong()));
  player.Play();
  ASSERT_TRUE(device_.WaitForBuffersPlayed(4, milliseconds(5000)));
  ASSERT_TRUE(player.Stop());

  // The device hands both back while stopping: at most a wait that the
  // callback's signal ends, never the bound.
  for (const auto& wait : device_.EventWaits()) EXPECT_EQ(wait.result, platform::EventWait::SIGNALLED);
  EXPECT_FALSE(device_.IsOpen());
  EXPECT_EQ(device_.BuffersHeld(), 0u);
  EXPECT_EQ(player.Player().Status(), MidiStreamPlayer::STATUS_NORMAL);
  EXPECT_FALSE(player.Player().Playing());
  EXPECT_EQ(player.Player().Stream(), nullptr);
  for (const StreamBuffer& b : player.Player().Buffers()) EXPECT_EQ(b.header.data, nullptr);
  EXPECT_TRUE(hooks_.deviceErrors.empty());
}

// With one buffer short at the device, the count never reaches two: Stop
// waits out its bound and then releases everything.  Neither a stale signal
// of the shared, named event nor the lack of an event cuts the wait short.
TEST_F(PlayerTest, StopAfterAFailedQueueingWaitsTheFullBoundThenReleasesEverything) {
  enum class Event { PLAIN, STALE_SIGNAL, NONE };
  for (Event event : {Event::PLAIN, Event::STALE_SIGNAL, Event::NONE}) {
    SCOPED_TRACE(static_cast<int>(event));
    SoftwareMidiDevice device(1.0);
    device.FailCall(Call::OUT, kFailure, 1, 1);  // the second buffer of the arming
    if (event == Event::NONE) device.FailCall(Call::CREATE_EVENT, kFailure);
    RecordingHooks hooks;
    CMIDI player(device, &hooks);
    ASSERT_TRUE(Load(player, SteadySong()));
    EXPECT_EQ(hooks.deviceErrors, std::vector<std::uint32_t>{kFailure});
    player.Play();
    ASSERT_TRUE(device.WaitForBuffersPlayed(2, milliseconds(5000)));
    platform::MidiEventHandle other = nullptr;
    if (event == Event::STALE_SIGNAL) {
      other = device.CreateAutoResetEvent(L"Wait For Buffer Return");
      device.SignalEvent(other);
    }
    auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.Stop());
    auto took = std::chrono::steady_clock::now() - started;
    if (other) device.CloseEvent(other);

    EXPECT_GE(took, kStopWait);
    if (event != Event::NONE) {
      EXPECT_GE(TotalWaited(device), kStopWait - milliseconds(20));
      EXPECT_EQ(device.EventWaits().back().result, platform::EventWait::TIMED_OUT);
    }
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.BuffersHeld(), 0u);
    EXPECT_EQ(player.Player().Stream(), nullptr);
    EXPECT_FALSE(player.Player().HeadersPrepared());
    for (const StreamBuffer& b : player.Player().Buffers()) EXPECT_EQ(b.header.data, nullptr);
  }
}

// A song that ends inside the first buffer: the second goes out empty, and
// both are set up as for any song.
TEST_F(PlayerTest, ASongEndingInTheFirstBufferArmsTheSecondEmpty) {
  CMIDI player(device_, &hooks_);
  ASSERT_TRUE(
      Load(player, MidiFile(96, {TrackBody().At(0, {0x90, 0x3C, 0x40}).At(10, {0x90, 0x3C, 0}).End()})));
  auto queued = device_.QueuedBuffers();
  ASSERT_EQ(queued.size(), 2u);
  EXPECT_EQ(queued[0].size(), 2u);
  EXPECT_TRUE(queued[1].empty());
  EXPECT_TRUE(player.Player().HeadersPrepared());
  for (const StreamBuffer& b : player.Player().Buffers()) EXPECT_NE(b.header.data, nullptr);
}

TEST_F(PlayerTest, DestroyingAPlayerWhoseLoadFailedNeitherHangsNorWaits) {
  {
    CMIDI player(device_, &hooks_);
    Bytes junk{'M', 'T', 'h', 'd', 0, 0, 0, 9};
    EXPECT_FALSE(player.Load(junk.data(), static_cast<std::uint32_t>(junk.size())));
    player.Play();
    EXPECT_FALSE(player.Player().Playing());
    EXPECT_FALSE(player.Stop());
  }
  EXPECT_EQ(device_.CallCount(Call::OPEN), 0);
  EXPECT_TRUE(device_.EventWaits().empty());
}

// The device calls back all the time while the song plays; destroying the
// player stops the stream before the reader and the buffers that the
// callback uses are gone (the sanitizer builds watch for a late callback).
TEST_F(PlayerTest, DestroyingAPlayingPlayerStopsTheStreamFirst) {
  SoftwareMidiDevice fast(0);
  for (int round = 0; round < 5; ++round) {
    {
      CMIDI player(fast, &hooks_);
      ASSERT_TRUE(Load(player, SteadySong(200)));
      player.Play();
      ASSERT_TRUE(fast.WaitForBuffersPlayed(fast.BuffersPlayed() + 3, milliseconds(5000)));
    }
    EXPECT_FALSE(fast.IsOpen());
    EXPECT_EQ(fast.BuffersHeld(), 0u);
  }
  EXPECT_TRUE(hooks_.deviceErrors.empty());
}

// Each stream call failing in turn, and the state the player ends in.
struct FailureCase {
  Call call;
  bool loads;          // Load's result
  bool plays;          // playing after Play
  bool stops;          // Stop's result
  bool openAfterStop;  // the device still has the stream open
};

TEST_F(PlayerTest, AFailingStreamCallEndsInItsStatedState) {
  const FailureCase cases[] = {
      {Call::OPEN, false, false, false, false},         // silent: no stream at all
      {Call::TIME_DIVISION, false, true, true, false},  // open, nothing queued: Stop waits out its bound
      {Call::PREPARE, false, true, true, false},
      {Call::OUT, true, true, true, false},  // arming ends early but succeeds
      {Call::RESTART, true, false, true, false},
      {Call::STOP, true, true, false, true},  // Stop gives up, releasing nothing
      {Call::RESET, true, true, false, true},
      {Call::UNPREPARE, true, true, true, false},
      {Call::CLOSE, true, true, true, true},  // forgotten by the player, still open at the device
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.call));
    SoftwareMidiDevice device(1.0);
    device.FailCall(c.call, kFailure);
    RecordingHooks hooks;
    {
      CMIDI player(device, &hooks);
      EXPECT_EQ(Load(player, SteadySong()), c.loads);
      player.Play();
      EXPECT_EQ(player.Player().Playing(), c.plays);
      EXPECT_EQ(player.Stop(), c.stops);
      EXPECT_FALSE(player.Player().Playing());
      EXPECT_EQ(device.IsOpen(), c.openAfterStop);
      ASSERT_FALSE(hooks.deviceErrors.empty());
      EXPECT_EQ(hooks.deviceErrors[0], kFailure);
      if (!c.stops && c.call != Call::OPEN) {
        // Gave up before releasing: the stream is still the player's.
        EXPECT_NE(player.Player().Stream(), nullptr);
      } else {
        EXPECT_EQ(player.Player().Stream(), nullptr);
      }
    }
    // Whatever happened, the destroyed player left nothing at the device.
    EXPECT_EQ(device.BuffersHeld(), 0u);
  }
}

// Volume records ask the device to report them as it reaches them; the
// player takes no notice of the reports and plays on, pass after pass.
TEST_F(PlayerTest, VolumeRecordsReportedBackLeavePlaybackAlone) {
  SoftwareMidiDevice fast(0);
  CMIDI player(fast, &hooks_);
  ASSERT_TRUE(Load(
      player,
      MidiFile(
          96,
          {TrackBody().At(0, {0xB0, 0x07, 127}).At(0, {0xB1, 0x07, 64}).At(10, {0x90, 0x3C, 0x40}).End()})));
  player.Play();
  ASSERT_TRUE(fast.WaitForBuffersPlayed(6, milliseconds(5000)));
  ASSERT_TRUE(player.Stop());
  EXPECT_TRUE(hooks_.deviceErrors.empty());
  const std::vector<std::uint32_t> pass{Short(0xB0, 7, 127), Short(0xB1, 7, 64), Short(0x90, 0x3C, 0x40)};
  std::vector<std::uint32_t> played = fast.PlayedMessages();
  ASSERT_GE(played.size(), 2 * pass.size());
  for (std::size_t at = 0; at + pass.size() <= played.size(); at += pass.size()) {
    EXPECT_EQ(std::vector<std::uint32_t>(played.begin() + at, played.begin() + at + pass.size()), pass);
  }
}

}  // namespace
