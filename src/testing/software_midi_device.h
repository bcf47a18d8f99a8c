#pragma once
// The MIDI stream device that the player's tests play on, on every system:
// the clocked device that the native program ships, driving a synthesizer
// that records what it is sent.  So the tests check the clock that plays.
//
// Around it, what the tests look at and provoke: it remembers what it was
// given and what came back, and can be told to fail any call (the call then
// never reaches the clocked device).

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/midi_stream.h"
#include "platform/midi_synth.h"
#include "testing/recording_synth.h"

class SoftwareMidiDevice final : public platform::MidiStreamDevice {
 public:
  enum class Call {
    OPEN,
    TIME_DIVISION,
    PREPARE,
    UNPREPARE,
    OUT,
    RESTART,
    STOP,
    RESET,
    CLOSE,
    CREATE_EVENT,
    COUNT
  };

  /// One stream record as the device received it.
  struct Record {
    std::uint32_t delta;
    std::uint32_t streamId;
    std::uint32_t event;
    bool operator==(const Record& other) const {
      return delta == other.delta && streamId == other.streamId && event == other.event;
    }
  };

  /// How one wait for an event went.
  struct EventWaitRecord {
    platform::EventWait result;
    std::chrono::steady_clock::duration waited;
  };

  /// `speed`: how many times faster than real time the records play; 0 plays
  /// them without waiting at all.
  explicit SoftwareMidiDevice(double speed = 1.0);
  SoftwareMidiDevice(const SoftwareMidiDevice&) = delete;
  SoftwareMidiDevice& operator=(const SoftwareMidiDevice&) = delete;

  /// Makes `call` fail with `result`: the first `after` calls succeed, the
  /// next `times` fail.
  void FailCall(Call call, std::uint32_t result, std::uint32_t after = 0, std::uint32_t times = UINT32_MAX);

  /// Every buffer queued so far, with its records as they were queued.
  std::vector<std::vector<Record>> QueuedBuffers() const;
  /// Buffers played to their end (not handed back early by stop or reset).
  std::size_t BuffersPlayed() const;
  /// Waits until at least `count` buffers have played to their end.
  bool WaitForBuffersPlayed(std::size_t count, std::chrono::milliseconds timeout) const;
  /// Buffers queued with the device right now.
  std::size_t BuffersHeld() const;
  /// Short messages in the order the synthesizer got them.
  std::vector<std::uint32_t> PlayedMessages() const;
  std::vector<EventWaitRecord> EventWaits() const;
  int CallCount(Call call) const;
  bool IsOpen() const;

  std::uint32_t StreamOpen(platform::MidiStreamHandle* stream, std::uint32_t* deviceId,
                           platform::MidiStreamCallback callback, std::uintptr_t instance) override;
  std::uint32_t StreamTimeDivision(platform::MidiStreamHandle stream, std::uint32_t division) override;
  std::uint32_t PrepareHeader(platform::MidiStreamHandle stream, platform::MidiHeader* header) override;
  std::uint32_t UnprepareHeader(platform::MidiStreamHandle stream, platform::MidiHeader* header) override;
  std::uint32_t StreamOut(platform::MidiStreamHandle stream, platform::MidiHeader* header) override;
  std::uint32_t StreamRestart(platform::MidiStreamHandle stream) override;
  std::uint32_t StreamStop(platform::MidiStreamHandle stream) override;
  std::uint32_t Reset(platform::MidiStreamHandle stream) override;
  std::uint32_t StreamClose(platform::MidiStreamHandle stream) override;

  platform::MidiEventHandle CreateAutoResetEvent(const wchar_t* name) override;
  void SignalEvent(platform::MidiEventHandle event) override;
  platform::EventWait WaitForEvent(platform::MidiEventHandle event, std::uint32_t milliseconds) override;
  void CloseEvent(platform::MidiEventHandle event) override;

 private:
  struct Failure {
    std::uint32_t result = 0;
    std::uint32_t after = 0;
    std::uint32_t times = 0;
  };

  /// Counts the call; the result it is told to fail with, or 0.
  std::uint32_t Injected(Call call);
  /// Stop and reset, which hand the queued buffers back early.
  std::uint32_t HandBack(Call call, platform::MidiStreamHandle stream);
  /// Counts what the clocked device hands back, then passes it on to the
  /// player's callback.
  static void ORVEL_MIDI_CALLBACK Relay(platform::MidiStreamHandle stream, std::uint32_t message,
                                        std::uintptr_t instance, std::uintptr_t param1,
                                        std::uintptr_t param2);

  const std::shared_ptr<SynthLog> log_ = std::make_shared<SynthLog>();
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  platform::MidiStreamCallback callback_ = nullptr;
  std::uintptr_t instance_ = 0;
  bool open_ = false;
  bool handingBack_ = false;  // a stop or reset is under way
  std::size_t held_ = 0;
  std::size_t played_ = 0;
  std::vector<std::vector<Record>> queued_;
  std::vector<EventWaitRecord> waits_;
  Failure failures_[static_cast<int>(Call::COUNT)];
  int calls_[static_cast<int>(Call::COUNT)] = {};
  // Last: it goes first, so that its thread has ended before what the
  // callbacks touch.
  platform::ClockedMidiStreamDevice device_;
};
