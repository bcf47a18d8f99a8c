/*
 * Stands between the player and the clocked device. Stream calls are counted first and may get a
 * planned failure instead of being forwarded; the rest reach the device. Its reports come back
 * through Relay, which updates the counts under mutex_ and then calls the player's callback with
 * the lock released. Tests read copies of that state, while the messages played come from the
 * synthesizer's log, which has a mutex of its own.
 */
#include "testing/software_midi_device.h"

using platform::EventWait;
using platform::MidiHeader;
using platform::MidiStreamHandle;

namespace {

std::uint32_t LittleEndian32(const char* p) {
  // The cast to unsigned char stops sign extension where char is signed: a byte 0xFF would
  // otherwise widen to 0xFFFFFFFF and swamp the other three.
  auto byte = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// The records of a buffer about to be queued; none where the device will
// refuse it for its length.
std::vector<SoftwareMidiDevice::Record> RecordsOf(const MidiHeader* header) {
  std::vector<SoftwareMidiDevice::Record> records;
  if (!header || !header->data || header->bytesRecorded > header->bufferLength) return records;
  // A tail shorter than a record is left out: 30 bytes give the records at 0 and 12, and the last
  // 6 bytes are dropped.
  for (std::uint32_t at = 0; at + 12 <= header->bytesRecorded; at += 12) {
    const char* p = header->data + at;
    records.push_back({LittleEndian32(p), LittleEndian32(p + 4), LittleEndian32(p + 8)});
  }
  return records;
}

}  // namespace

// Passing log_ here relies on its being declared before device_, so that it already exists.
SoftwareMidiDevice::SoftwareMidiDevice(double speed) : device_(RecordingSynths(log_), speed) {}

void SoftwareMidiDevice::FailCall(Call call, std::uint32_t result, std::uint32_t after, std::uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Replaces any earlier plan for this call but leaves its count running, so `after` counts from
  // the device's construction: with three calls already made, an `after` of 1 and `times` of 1
  // never fails.
  failures_[static_cast<int>(call)] = Failure{result, after, times};
}

std::uint32_t SoftwareMidiDevice::Injected(Call call) {
  std::lock_guard<std::mutex> lock(mutex_);
  int index = static_cast<int>(call);
  std::uint32_t made = static_cast<std::uint32_t>(calls_[index]++);
  const Failure& failure = failures_[index];
  // `made` is the number of earlier calls. With `after` 2 and `times` 1, calls 0 and 1 pass, call
  // 2 fails and call 3 passes, as 3 - 2 >= 1. Subtracting avoids the overflow that after + times
  // would have with the default UINT32_MAX. An untouched entry has `times` 0 and never fails.
  if (made < failure.after || made - failure.after >= failure.times) return 0;
  return failure.result;
}

std::vector<std::vector<SoftwareMidiDevice::Record>> SoftwareMidiDevice::QueuedBuffers() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queued_;
}

std::size_t SoftwareMidiDevice::BuffersPlayed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return played_;
}

bool SoftwareMidiDevice::WaitForBuffersPlayed(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is checked before sleeping, so buffers that have already played count. The wait
  // releases mutex_, which Relay needs to raise played_; false means the time ran out first.
  return changed_.wait_for(lock, timeout, [&] { return played_ >= count; });
}

std::size_t SoftwareMidiDevice::BuffersHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return held_;
}

std::vector<std::uint32_t> SoftwareMidiDevice::PlayedMessages() const {
  std::lock_guard<std::mutex> lock(log_->mutex);
  std::vector<std::uint32_t> messages;
  for (const auto& timed : log_->messages) messages.push_back(timed.second);
  return messages;
}

std::vector<SoftwareMidiDevice::EventWaitRecord> SoftwareMidiDevice::EventWaits() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return waits_;
}

int SoftwareMidiDevice::CallCount(Call call) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_[static_cast<int>(call)];
}

bool SoftwareMidiDevice::IsOpen() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return open_;
}

std::uint32_t SoftwareMidiDevice::StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId,
                                             platform::MidiStreamCallback callback, std::uintptr_t instance) {
  *stream = nullptr;
  // Injected takes mutex_ itself, and the mutex is not recursive, so this must come before the
  // lock below.
  if (std::uint32_t failure = Injected(Call::OPEN)) return failure;
  {
    // Before the open, whose MOM_OPEN comes before it returns; a second open
    // (which the device refuses) leaves the open stream's callback alone.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!open_) {
      callback_ = callback;
      instance_ = instance;
    }
  }
  return device_.StreamOpen(stream, deviceId, &SoftwareMidiDevice::Relay,
                            reinterpret_cast<std::uintptr_t>(this));
}

std::uint32_t SoftwareMidiDevice::StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) {
  if (std::uint32_t failure = Injected(Call::TIME_DIVISION)) return failure;
  return device_.StreamTimeDivision(stream, division);
}

std::uint32_t SoftwareMidiDevice::PrepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  if (std::uint32_t failure = Injected(Call::PREPARE)) return failure;
  return device_.PrepareHeader(stream, header);
}

std::uint32_t SoftwareMidiDevice::UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  if (std::uint32_t failure = Injected(Call::UNPREPARE)) return failure;
  return device_.UnprepareHeader(stream, header);
}

// The records are read before the device has the buffer, which it may play
// and hand back at once; the lock keeps them in the device's order.
std::uint32_t SoftwareMidiDevice::StreamOut(MidiStreamHandle stream, MidiHeader* header) {
  if (std::uint32_t failure = Injected(Call::OUT)) return failure;
  std::vector<Record> records = RecordsOf(header);
  // Held across the device's call: if the buffer comes back at once, Relay waits here until held_
  // has been raised. Otherwise it could lower the unsigned count below zero.
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result = device_.StreamOut(stream, header);
  if (result == platform::kMidiOk) {
    queued_.push_back(std::move(records));
    ++held_;
  }
  return result;
}

std::uint32_t SoftwareMidiDevice::StreamRestart(MidiStreamHandle stream) {
  if (std::uint32_t failure = Injected(Call::RESTART)) return failure;
  return device_.StreamRestart(stream);
}

std::uint32_t SoftwareMidiDevice::StreamStop(MidiStreamHandle stream) { return HandBack(Call::STOP, stream); }

std::uint32_t SoftwareMidiDevice::Reset(MidiStreamHandle stream) { return HandBack(Call::RESET, stream); }

// The buffers that come back while the clocked device carries out the stop
// or reset (on its thread, while this one waits) did not play to their end.
std::uint32_t SoftwareMidiDevice::HandBack(Call call, MidiStreamHandle stream) {
  if (std::uint32_t failure = Injected(call)) return failure;
  {
    // The lock covers the flag only. Holding it through the stop or reset would deadlock, since
    // Relay needs it on the device's thread while this thread waits.
    std::lock_guard<std::mutex> lock(mutex_);
    handingBack_ = true;
  }
  std::uint32_t result = call == Call::STOP ? device_.StreamStop(stream) : device_.Reset(stream);
  std::lock_guard<std::mutex> lock(mutex_);
  handingBack_ = false;
  return result;
}

std::uint32_t SoftwareMidiDevice::StreamClose(MidiStreamHandle stream) {
  if (std::uint32_t failure = Injected(Call::CLOSE)) return failure;
  return device_.StreamClose(stream);
}

void ORVEL_MIDI_CALLBACK SoftwareMidiDevice::Relay(MidiStreamHandle stream, std::uint32_t message,
                                                   std::uintptr_t instance, std::uintptr_t param1,
                                                   std::uintptr_t param2) {
  // The instance is the `this` that StreamOpen gave the device; the player's own instance is put
  // back before the callback is called.
  auto* self = reinterpret_cast<SoftwareMidiDevice*>(instance);
  platform::MidiStreamCallback callback;
  std::uintptr_t playerInstance;
  {
    std::lock_guard<std::mutex> lock(self->mutex_);
    if (message == platform::kMomOpen) self->open_ = true;
    if (message == platform::kMomClose) self->open_ = false;
    // Each buffer that comes back lowers held_, but one returned during a stop or reset does not
    // count as played.
    if (message == platform::kMomDone) {
      --self->held_;
      if (!self->handingBack_) ++self->played_;
    }
    // Copied under the lock and called after it is released, so that the player's callback can
    // call this device again, for instance to queue the next buffer, without blocking on mutex_.
    callback = self->callback_;
    playerInstance = self->instance_;
  }
  // Comes before the player's callback, so a test woken by WaitForBuffersPlayed may run while that
  // callback is still to come or under way.
  self->changed_.notify_all();
  callback(stream, message, playerInstance, param1, param2);
}

platform::MidiEventHandle SoftwareMidiDevice::CreateAutoResetEvent(const wchar_t* name) {
  // A planned failure shows only as a null handle; its result code is dropped.
  if (Injected(Call::CREATE_EVENT)) return nullptr;
  return device_.CreateAutoResetEvent(name);
}

void SoftwareMidiDevice::SignalEvent(platform::MidiEventHandle event) { device_.SignalEvent(event); }

EventWait SoftwareMidiDevice::WaitForEvent(platform::MidiEventHandle event, std::uint32_t milliseconds) {
  auto started = std::chrono::steady_clock::now();
  EventWait result = device_.WaitForEvent(event, milliseconds);
  // Taken only after the wait has ended, so that Relay and the other calls are not held up while a
  // thread waits.
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.push_back(EventWaitRecord{result, std::chrono::steady_clock::now() - started});
  return result;
}

void SoftwareMidiDevice::CloseEvent(platform::MidiEventHandle event) { device_.CloseEvent(event); }
