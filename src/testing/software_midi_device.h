#pragma once
// A MIDI stream device made in software, for the tests of the player on every
// system.  It behaves as the Windows stream does where the player depends on
// it: a stream opens paused; queued buffers play on the device's own thread,
// record by record at their deltas under the current tempo and time
// division; records with the callback flag are reported with MOM_POSITIONCB;
// finished buffers come back with MOM_DONE in the order they were queued;
// stop and reset hand back every queued buffer.  All callbacks except
// MOM_OPEN come from the device's thread, one at a time.
//
// It also remembers what it was given, and can be told to fail any call.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/midi_stream.h"
#include "platform/midi_stream_event.h"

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
  ~SoftwareMidiDevice() override;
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
  /// Short messages in the order they were played.
  std::vector<std::uint32_t> PlayedMessages() const;
  std::vector<EventWaitRecord> EventWaits() const;
  int CallCount(Call call) const;
  bool IsOpen() const;
  std::uint32_t TimeDivision() const;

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
  enum class Command { NONE, STOP, RESET, CLOSE };
  using Clock = std::chrono::steady_clock;

  bool Injected(Call call, std::uint32_t& result);
  bool IsStream(platform::MidiStreamHandle stream) const { return open_ && stream == StreamToken(); }
  platform::MidiStreamHandle StreamToken() const { return const_cast<char*>(&token_); }
  std::uint32_t RunCommand(Command command);
  void Run();
  void HandBackQueue(std::unique_lock<std::mutex>& lock);
  void PlayNextRecord(std::unique_lock<std::mutex>& lock);
  void Notify(std::unique_lock<std::mutex>& lock, std::uint32_t message, platform::MidiHeader* header);

  struct Failure {
    std::uint32_t result = 0;
    std::uint32_t after = 0;
    std::uint32_t times = 0;
  };

  const double speed_;
  const char token_ = 0;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::thread thread_;
  bool open_ = false;
  bool playing_ = false;
  bool quit_ = false;
  Command command_ = Command::NONE;
  std::uint64_t commandsDone_ = 0;
  platform::MidiStreamCallback callback_ = nullptr;
  std::uintptr_t instance_ = 0;
  std::uint32_t division_ = 96;
  std::uint32_t tempo_ = 500000;
  std::deque<platform::MidiHeader*> queue_;
  std::uint32_t offset_ = 0;  // next record in the first queued buffer
  bool recordTimed_ = false;  // its delta is already in songMicros_
  double songMicros_ = 0;     // stream time of the next record
  Clock::time_point start_;   // wall time of stream time 0
  std::size_t played_ = 0;
  std::vector<std::vector<Record>> queued_;
  std::vector<std::uint32_t> messages_;
  std::vector<EventWaitRecord> waits_;
  Failure failures_[static_cast<int>(Call::COUNT)];
  int calls_[static_cast<int>(Call::COUNT)] = {};
  std::map<std::wstring, std::weak_ptr<platform::PortableEvent>> namedEvents_;
};
