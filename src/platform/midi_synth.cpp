#include "platform/midi_synth.h"

namespace platform {
namespace {

constexpr std::uint32_t kRecordBytes = 12;
// How often a starting synthesizer is asked whether it is ready: the song's
// first notes wait for it at most this much longer.
constexpr auto kSynthPoll = std::chrono::milliseconds(10);

std::uint32_t LittleEndian32(const char* p) {
  auto byte = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

void MarkDone(MidiHeader* header) { header->flags = (header->flags & ~kHeaderInQueue) | kHeaderDone; }

}  // namespace

ClockedMidiStreamDevice::ClockedMidiStreamDevice(SynthFactory factory, double speed)
    : factory_(std::move(factory)), speed_(speed) {}

// Only a stream left open reaches here (the system's device at the end of
// the process): its player may be gone or half gone, so the clock thread
// ends without another callback.
ClockedMidiStreamDevice::~ClockedMidiStreamDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
    if (synth_ && synthState_ == MidiSynth::State::READY) synth_->Silence();
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

ClockedMidiStreamDevice::Lateness ClockedMidiStreamDevice::MessageLateness() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lateness_;
}

std::uint32_t ClockedMidiStreamDevice::StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId,
                                                  MidiStreamCallback callback, std::uintptr_t instance) {
  *stream = nullptr;
  if (*deviceId != kMidiMapper && *deviceId != 0) return kMidiInvalidParam;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (open_) return kMidiAllocated;
  }
  // Outside the lock: finding the library and the SoundFont reads the disk.
  std::unique_ptr<MidiSynth> synth = factory_ ? factory_() : nullptr;
  if (!synth) return kMidiNoDriver;
  std::unique_lock<std::mutex> lock(mutex_);
  if (open_) return kMidiAllocated;
  synth_ = std::move(synth);
  synthState_ = MidiSynth::State::STARTING;
  open_ = true;
  playing_ = false;
  clockRunning_ = false;
  command_ = Command::NONE;
  callback_ = callback;
  instance_ = instance;
  division_ = 96;
  tempo_ = 500000;
  offset_ = 0;
  recordTimed_ = false;
  positionMicros_ = 0;
  lateness_ = {};
  thread_ = std::thread(&ClockedMidiStreamDevice::Run, this);
  *stream = StreamToken();
  lock.unlock();
  callback(*stream, kMomOpen, instance, 0, 0);
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  if (division == 0 || division > 0x7FFF) return kMidiInvalidParam;
  division_ = division;
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::PrepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  if (!header || !header->data || header->bufferLength == 0) return kMidiInvalidParam;
  header->flags |= kHeaderPrepared;
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  if (!header) return kMidiInvalidParam;
  if (header->flags & kHeaderInQueue) return kMidiStillPlaying;
  header->flags &= ~kHeaderPrepared;
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::StreamOut(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  if (!header || header->bytesRecorded > header->bufferLength) return kMidiInvalidParam;
  if (!(header->flags & kHeaderPrepared)) return kMidiUnprepared;
  if (header->flags & kHeaderInQueue) return kMidiStillPlaying;
  header->flags = (header->flags & ~kHeaderDone) | kHeaderInQueue;
  queue_.push_back(header);
  changed_.notify_all();
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::StreamRestart(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  playing_ = true;
  changed_.notify_all();
  return kMidiOk;
}

std::uint32_t ClockedMidiStreamDevice::StreamStop(MidiStreamHandle stream) {
  return RunCommand(stream, Command::STOP);
}

std::uint32_t ClockedMidiStreamDevice::Reset(MidiStreamHandle stream) {
  return RunCommand(stream, Command::RESET);
}

std::uint32_t ClockedMidiStreamDevice::StreamClose(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!IsStream(stream)) return kMidiInvalidHandle;
    if (!queue_.empty()) return kMidiStillPlaying;
  }
  RunCommand(stream, Command::CLOSE);
  thread_.join();
  // The synthesizer's own teardown is bounded (see MidiSynth).
  std::unique_ptr<MidiSynth> synth;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    synth.swap(synth_);
    synthState_ = MidiSynth::State::STARTING;
  }
  return kMidiOk;
}

// Stop, reset and close are carried out by the clock thread, like every
// other callback, while the caller waits: callbacks never overlap.
std::uint32_t ClockedMidiStreamDevice::RunCommand(MidiStreamHandle stream, Command command) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!IsStream(stream)) return kMidiInvalidHandle;
  changed_.wait(lock, [this] { return command_ == Command::NONE; });
  if (!IsStream(stream)) return kMidiInvalidHandle;
  command_ = command;
  std::uint64_t ticket = commandsDone_ + 1;
  changed_.notify_all();
  changed_.wait(lock, [&] { return commandsDone_ >= ticket; });
  return kMidiOk;
}

void ClockedMidiStreamDevice::Notify(std::unique_lock<std::mutex>& lock, std::uint32_t message,
                                     MidiHeader* header) {
  MidiStreamCallback callback = callback_;
  std::uintptr_t instance = instance_;
  MidiStreamHandle stream = StreamToken();
  lock.unlock();
  callback(stream, message, instance, reinterpret_cast<std::uintptr_t>(header), 0);
  lock.lock();
}

void ClockedMidiStreamDevice::HandBackQueue(std::unique_lock<std::mutex>& lock) {
  std::deque<MidiHeader*> returned;
  returned.swap(queue_);
  offset_ = 0;
  recordTimed_ = false;
  clockRunning_ = false;
  for (MidiHeader* header : returned) {
    MarkDone(header);
    Notify(lock, kMomDone, header);
  }
}

void ClockedMidiStreamDevice::CarryOut(std::unique_lock<std::mutex>& lock, Command command) {
  if (command != Command::CLOSE && synthState_ == MidiSynth::State::READY) synth_->Silence();
  if (command == Command::STOP) {
    playing_ = false;
    positionMicros_ = 0;
  }
  if (command == Command::CLOSE) {
    Notify(lock, kMomClose, nullptr);
    open_ = false;
  } else {
    HandBackQueue(lock);
  }
}

// True once the synthesizer sounds.  While it starts the stream's time stands
// still, so that the song begins at its beginning; one that failed holds the
// buffers, silent, until the player stops.
bool ClockedMidiStreamDevice::SynthReady(std::unique_lock<std::mutex>& lock) {
  if (synthState_ == MidiSynth::State::STARTING) synthState_ = synth_->Poll();
  switch (synthState_) {
    case MidiSynth::State::READY:
      return true;
    case MidiSynth::State::STARTING:
      changed_.wait_for(lock, kSynthPoll);
      return false;
    default:
      changed_.wait(lock);
      return false;
  }
}

void ClockedMidiStreamDevice::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (quit_) return;
    if (command_ != Command::NONE) {
      Command command = command_;
      CarryOut(lock, command);
      command_ = Command::NONE;
      ++commandsDone_;
      changed_.notify_all();
      if (command == Command::CLOSE) return;
      continue;
    }
    if (!playing_ || queue_.empty()) {
      // The clock waits with the stream: a later record is timed from the
      // moment playing goes on, as after a pause.
      clockRunning_ = false;
      changed_.wait(lock);
      continue;
    }
    if (!SynthReady(lock)) continue;
    if (!clockRunning_) {
      start_ = Clock::now() - WallDuration(positionMicros_);
      clockRunning_ = true;
    }
    PlayNextRecord(lock);
  }
}

// How long the stream takes to reach `streamMicros` at the device's speed.
ClockedMidiStreamDevice::Clock::duration ClockedMidiStreamDevice::WallDuration(double streamMicros) const {
  if (speed_ == 0) return Clock::duration::zero();
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double, std::micro>(streamMicros / speed_));
}

// Plays the next record of the first queued buffer once its time has come,
// or hands the buffer back when it has no record left.
void ClockedMidiStreamDevice::PlayNextRecord(std::unique_lock<std::mutex>& lock) {
  MidiHeader* header = queue_.front();
  if (offset_ + kRecordBytes > header->bytesRecorded) {
    queue_.pop_front();
    offset_ = 0;
    MarkDone(header);
    Notify(lock, kMomDone, header);
    return;
  }
  const char* record = header->data + offset_;
  std::uint32_t word = LittleEndian32(record + 8);
  if (!recordTimed_) {
    // A delta runs at the tempo in force before its own record.
    nextMicros_ = positionMicros_ + double(LittleEndian32(record)) * tempo_ / division_;
    recordTimed_ = true;
  }
  const Clock::time_point due = start_ + WallDuration(nextMicros_);
  const Clock::time_point now = Clock::now();
  if (now < due) {
    changed_.wait_until(lock, due);
    return;  // look again: a command may have come meanwhile
  }
  recordTimed_ = false;
  positionMicros_ = nextMicros_;
  std::uint32_t at = offset_;
  offset_ += kRecordBytes;
  if (word & kEventLongFlag) offset_ += ((word & 0x00FFFFFF) + 3) & ~3u;
  switch (word >> 24 & 0x3F) {
    case 0: {  // short message
      synth_->Send(word & 0x00FFFFFF);
      auto late = std::chrono::duration_cast<std::chrono::milliseconds>(now - due).count();
      ++lateness_[late < 1000 ? late : 1000];
      break;
    }
    case 1:  // tempo
      tempo_ = word & 0x00FFFFFF;
      break;
    default:
      break;
  }
  if (word & kEventCallbackFlag) {
    header->offset = at;
    Notify(lock, kMomPositionCallback, header);
  }
}

MidiEventHandle ClockedMidiStreamDevice::CreateAutoResetEvent(const wchar_t* name) {
  return events_.Create(name);
}

void ClockedMidiStreamDevice::SignalEvent(MidiEventHandle event) { PortableEvents::Signal(event); }

EventWait ClockedMidiStreamDevice::WaitForEvent(MidiEventHandle event, std::uint32_t milliseconds) {
  return PortableEvents::Wait(event, milliseconds);
}

void ClockedMidiStreamDevice::CloseEvent(MidiEventHandle event) { PortableEvents::Close(event); }

}  // namespace platform
