#pragma once
// A synthesizer for the clocked stream device that sounds nothing and
// remembers what it was asked to do, with the time of each message.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/midi_synth.h"

/// What the synthesizers of one test were asked to do.  Shared with the
/// test, which reads it after the device has let go of them.
struct SynthLog {
  using Clock = std::chrono::steady_clock;

  std::mutex mutex;
  std::vector<std::pair<Clock::time_point, std::uint32_t>> messages;
  int silences = 0;
  bool destroyed = false;
  Clock::time_point ready;  ///< when the latest one became ready (or failed)
};

/// Becomes ready (or fails) `startup` after it is made.  The device calls it
/// with its own lock held: a test reads the log only while it asks nothing
/// of the device.
class RecordingSynth final : public platform::MidiSynth {
 public:
  RecordingSynth(std::shared_ptr<SynthLog> log, SynthLog::Clock::duration startup, bool fails);
  ~RecordingSynth() override;
  State Poll() override;
  void Send(std::uint32_t message) override;
  void Silence() override;

 private:
  std::shared_ptr<SynthLog> log_;
  SynthLog::Clock::time_point readyAt_;
  bool fails_;
};

/// Makes a recording synthesizer for each stream the device opens.
platform::ClockedMidiStreamDevice::SynthFactory RecordingSynths(
    std::shared_ptr<SynthLog> log, SynthLog::Clock::duration startup = SynthLog::Clock::duration::zero(),
    bool fails = false);
