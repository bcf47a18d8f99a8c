#pragma once
// A MIDI stream device for systems whose MIDI output is a synthesizer that
// plays each message the moment it gets it (FluidSynth on Linux,
// platform/fluid_synth.h), not a stream of timed buffers as on Windows.  The device keeps the stream's time
// itself, on its own clock thread, and hands each short message to the
// synthesizer when it is due.  It behaves towards the player as the Windows
// stream does: it opens paused; buffers play in order, record by record at
// their deltas under the current tempo and time division; finished buffers
// come back with MOM_DONE; stop and reset silence the synthesizer and hand
// back every queued buffer; every callback but MOM_OPEN comes from the clock
// thread, one at a time.
//
// Only the standard library's threads: it builds everywhere, and the tests
// of every build play the player on it with a synthesizer that records what
// it is sent (testing/software_midi_device.h).

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/midi_stream.h"
#include "platform/midi_stream_event.h"

namespace platform {

/// A synthesizer that sounds short messages at once.  Starting it may take
/// long (a SoundFont to load, a sound server to reach, one that never
/// answers), so it starts on its own thread and is asked how far it got.
class MidiSynth {
 public:
  enum class State { STARTING, READY, FAILED };
  /// Never blocks for long: a synthesizer whose sound server hangs is left
  /// to its own thread, and the process may end without it.
  virtual ~MidiSynth() = default;
  /// Never blocks.
  virtual State Poll() = 0;
  /// Sounds one short message (status | data1 << 8 | data2 << 16); only
  /// once READY.  Never blocks: the device calls it on its clock, with its
  /// lock held.
  virtual void Send(std::uint32_t message) = 0;
  /// Every channel quiet at once, notes in their release included; only once
  /// READY.  Never blocks, as Send.
  virtual void Silence() = 0;
};

class ClockedMidiStreamDevice final : public MidiStreamDevice {
 public:
  /// Makes the synthesizer for each stream opened; null when none can be had
  /// (the open then fails as without a MIDI device).
  using SynthFactory = std::function<std::unique_ptr<MidiSynth>()>;
  using Clock = std::chrono::steady_clock;

  /// How late short messages went to the synthesizer since the stream
  /// opened, counted per whole millisecond; the last bucket holds a second
  /// and more.
  using Lateness = std::array<std::uint32_t, 1001>;

  /// `speed`: how many times faster than real time the stream's time runs.
  /// The program plays at 1; the tests play faster, and at 0 every record
  /// is due the moment the device reaches it (the lateness then says
  /// nothing).
  explicit ClockedMidiStreamDevice(SynthFactory factory, double speed = 1.0);
  ~ClockedMidiStreamDevice() override;
  ClockedMidiStreamDevice(const ClockedMidiStreamDevice&) = delete;
  ClockedMidiStreamDevice& operator=(const ClockedMidiStreamDevice&) = delete;

  Lateness MessageLateness() const;

  std::uint32_t StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId, MidiStreamCallback callback,
                           std::uintptr_t instance) override;
  std::uint32_t StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) override;
  std::uint32_t PrepareHeader(MidiStreamHandle stream, MidiHeader* header) override;
  std::uint32_t UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) override;
  std::uint32_t StreamOut(MidiStreamHandle stream, MidiHeader* header) override;
  std::uint32_t StreamRestart(MidiStreamHandle stream) override;
  std::uint32_t StreamStop(MidiStreamHandle stream) override;
  std::uint32_t Reset(MidiStreamHandle stream) override;
  std::uint32_t StreamClose(MidiStreamHandle stream) override;

  MidiEventHandle CreateAutoResetEvent(const wchar_t* name) override;
  void SignalEvent(MidiEventHandle event) override;
  EventWait WaitForEvent(MidiEventHandle event, std::uint32_t milliseconds) override;
  void CloseEvent(MidiEventHandle event) override;

 private:
  enum class Command { NONE, STOP, RESET, CLOSE };

  bool IsStream(MidiStreamHandle stream) const { return open_ && stream == StreamToken(); }
  MidiStreamHandle StreamToken() const { return const_cast<char*>(&token_); }
  std::uint32_t RunCommand(MidiStreamHandle stream, Command command);
  void Run();
  bool SynthReady(std::unique_lock<std::mutex>& lock);
  void CarryOut(std::unique_lock<std::mutex>& lock, Command command);
  void HandBackQueue(std::unique_lock<std::mutex>& lock);
  void PlayNextRecord(std::unique_lock<std::mutex>& lock);
  void Notify(std::unique_lock<std::mutex>& lock, std::uint32_t message, MidiHeader* header);
  Clock::duration WallDuration(double streamMicros) const;

  const SynthFactory factory_;
  const double speed_;
  const char token_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
  std::unique_ptr<MidiSynth> synth_;
  MidiSynth::State synthState_ = MidiSynth::State::STARTING;
  bool open_ = false;
  bool quit_ = false;
  bool playing_ = false;
  bool clockRunning_ = false;  // start_ holds for the records now due
  Command command_ = Command::NONE;
  std::uint64_t commandsDone_ = 0;
  MidiStreamCallback callback_ = nullptr;
  std::uintptr_t instance_ = 0;
  std::uint32_t division_ = 96;
  std::uint32_t tempo_ = 500000;
  std::deque<MidiHeader*> queue_;
  std::uint32_t offset_ = 0;   // next record in the first queued buffer
  bool recordTimed_ = false;   // nextMicros_ holds that record's time
  double positionMicros_ = 0;  // stream time of the last record played
  double nextMicros_ = 0;      // stream time of the next record
  Clock::time_point start_;    // wall time of stream time 0
  Lateness lateness_{};
  PortableEvents events_;
};

}  // namespace platform
