/*
 * Writes messages, silences and the destruction into a log shared with the test, under the log's
 * mutex, while readiness follows from the clock alone.
 */
#include "testing/recording_synth.h"

using State = platform::MidiSynth::State;

RecordingSynth::RecordingSynth(std::shared_ptr<SynthLog> log, SynthLog::Clock::duration startup, bool fails)
    : log_(std::move(log)), readyAt_(SynthLog::Clock::now() + startup), fails_(fails) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->ready = readyAt_;
}

RecordingSynth::~RecordingSynth() {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->destroyed = true;
}

State RecordingSynth::Poll() {
  // With a startup of zero the first poll already gets past this, since the steady clock never
  // runs backwards.
  if (SynthLog::Clock::now() < readyAt_) return State::STARTING;
  return fails_ ? State::FAILED : State::READY;
}

void RecordingSynth::Send(std::uint32_t message) {
  std::lock_guard<std::mutex> lock(log_->mutex);
  log_->messages.emplace_back(SynthLog::Clock::now(), message);
}

void RecordingSynth::Silence() {
  std::lock_guard<std::mutex> lock(log_->mutex);
  ++log_->silences;
}

platform::ClockedMidiStreamDevice::SynthFactory RecordingSynths(std::shared_ptr<SynthLog> log,
                                                                SynthLog::Clock::duration startup,
                                                                bool fails) {
  // The closure holds its own copy of the log pointer, and each call makes a new synthesizer whose
  // startup counts from that moment.
  return [=] { return std::make_unique<RecordingSynth>(log, startup, fails); };
}
