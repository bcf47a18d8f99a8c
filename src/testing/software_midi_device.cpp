#include "testing/software_midi_device.h"

using platform::EventWait;
using platform::MidiHeader;
using platform::MidiStreamHandle;

namespace {

std::uint32_t LittleEndian32(const char* p) {
  auto byte = [p](int i) { return std::uint32_t{static_cast<unsigned char>(p[i])}; };
  return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

// What an event handle points at: a share of a (possibly named) event.
struct EventRef {
  std::shared_ptr<platform::PortableEvent> event;
};

}  // namespace

SoftwareMidiDevice::SoftwareMidiDevice(double speed) : speed_(speed) {}

SoftwareMidiDevice::~SoftwareMidiDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SoftwareMidiDevice::FailCall(Call call, std::uint32_t result, std::uint32_t after, std::uint32_t times) {
  std::lock_guard<std::mutex> lock(mutex_);
  failures_[static_cast<int>(call)] = Failure{result, after, times};
}

bool SoftwareMidiDevice::Injected(Call call, std::uint32_t& result) {
  int index = static_cast<int>(call);
  std::uint32_t made = static_cast<std::uint32_t>(calls_[index]++);
  const Failure& failure = failures_[index];
  if (failure.result == 0 || made < failure.after || made - failure.after >= failure.times) return false;
  result = failure.result;
  return true;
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
  return changed_.wait_for(lock, timeout, [&] { return played_ >= count; });
}

std::size_t SoftwareMidiDevice::BuffersHeld() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return queue_.size();
}

std::vector<std::uint32_t> SoftwareMidiDevice::PlayedMessages() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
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

std::uint32_t SoftwareMidiDevice::TimeDivision() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return division_;
}

std::uint32_t SoftwareMidiDevice::StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId,
                                             platform::MidiStreamCallback callback, std::uintptr_t instance) {
  std::unique_lock<std::mutex> lock(mutex_);
  *stream = nullptr;
  std::uint32_t result;
  if (Injected(Call::OPEN, result)) return result;
  if (open_) return platform::kMidiAllocated;
  if (*deviceId != platform::kMidiMapper && *deviceId != 0) return platform::kMidiInvalidParam;
  open_ = true;
  playing_ = false;
  quit_ = false;
  callback_ = callback;
  instance_ = instance;
  division_ = 96;
  tempo_ = 500000;
  offset_ = 0;
  recordTimed_ = false;
  songMicros_ = 0;
  if (thread_.joinable()) thread_.join();  // the thread of an earlier stream has ended
  thread_ = std::thread(&SoftwareMidiDevice::Run, this);
  *stream = StreamToken();
  lock.unlock();
  callback(*stream, platform::kMomOpen, instance, 0, 0);
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::TIME_DIVISION, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (division == 0 || division > 0x7FFF) return platform::kMidiInvalidParam;
  division_ = division;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::PrepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::PREPARE, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header || !header->data || header->bufferLength == 0) return platform::kMidiInvalidParam;
  header->flags |= platform::kHeaderPrepared;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::UNPREPARE, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header) return platform::kMidiInvalidParam;
  if (header->flags & platform::kHeaderInQueue) return platform::kMidiStillPlaying;
  header->flags &= ~platform::kHeaderPrepared;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamOut(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::OUT, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header || header->bytesRecorded > header->bufferLength) return platform::kMidiInvalidParam;
  if (!(header->flags & platform::kHeaderPrepared)) return platform::kMidiUnprepared;
  if (header->flags & platform::kHeaderInQueue) return platform::kMidiStillPlaying;
  std::vector<Record> records;
  for (std::uint32_t at = 0; at + 12 <= header->bytesRecorded; at += 12) {
    const char* p = header->data + at;
    records.push_back(Record{LittleEndian32(p), LittleEndian32(p + 4), LittleEndian32(p + 8)});
  }
  queued_.push_back(std::move(records));
  header->flags = (header->flags & ~platform::kHeaderDone) | platform::kHeaderInQueue;
  queue_.push_back(header);
  changed_.notify_all();
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamRestart(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::RESTART, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!playing_) {
    // Carry on from the stream time reached before the pause.
    start_ =
        Clock::now() - std::chrono::duration_cast<Clock::duration>(
                           std::chrono::duration<double, std::micro>(speed_ > 0 ? songMicros_ / speed_ : 0));
    playing_ = true;
    changed_.notify_all();
  }
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamStop(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t result;
    if (Injected(Call::STOP, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  }
  return RunCommand(Command::STOP);
}

std::uint32_t SoftwareMidiDevice::Reset(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t result;
    if (Injected(Call::RESET, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  }
  return RunCommand(Command::RESET);
}

std::uint32_t SoftwareMidiDevice::StreamClose(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint32_t result;
    if (Injected(Call::CLOSE, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
    if (!queue_.empty()) return platform::kMidiStillPlaying;
  }
  RunCommand(Command::CLOSE);
  thread_.join();
  return platform::kMidiOk;
}

// Stop, reset and close are carried out by the device's thread, like every
// other callback, while the caller waits: callbacks never overlap.
std::uint32_t SoftwareMidiDevice::RunCommand(Command command) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return command_ == Command::NONE; });
  command_ = command;
  std::uint64_t ticket = commandsDone_ + 1;
  changed_.notify_all();
  changed_.wait(lock, [&] { return commandsDone_ >= ticket; });
  return platform::kMidiOk;
}

void SoftwareMidiDevice::Notify(std::unique_lock<std::mutex>& lock, std::uint32_t message,
                                MidiHeader* header) {
  platform::MidiStreamCallback callback = callback_;
  std::uintptr_t instance = instance_;
  MidiStreamHandle stream = StreamToken();
  lock.unlock();
  callback(stream, message, instance, reinterpret_cast<std::uintptr_t>(header), 0);
  lock.lock();
}

void SoftwareMidiDevice::HandBackQueue(std::unique_lock<std::mutex>& lock) {
  std::deque<MidiHeader*> returned;
  returned.swap(queue_);
  offset_ = 0;
  recordTimed_ = false;
  for (MidiHeader* header : returned) {
    header->flags = (header->flags & ~platform::kHeaderInQueue) | platform::kHeaderDone;
    Notify(lock, platform::kMomDone, header);
  }
}

void SoftwareMidiDevice::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    if (command_ != Command::NONE) {
      Command command = command_;
      if (command == Command::STOP) {
        playing_ = false;
        songMicros_ = 0;
      }
      if (command == Command::CLOSE) {
        Notify(lock, platform::kMomClose, nullptr);
        open_ = false;
      } else {
        HandBackQueue(lock);
      }
      command_ = Command::NONE;
      ++commandsDone_;
      changed_.notify_all();
      if (command == Command::CLOSE) return;
      continue;
    }
    if (quit_) return;
    if (!playing_ || queue_.empty()) {
      changed_.wait(lock);
      continue;
    }
    PlayNextRecord(lock);
  }
}

// Plays the next record of the first queued buffer once its time has come,
// or hands the buffer back when it has no record left.
void SoftwareMidiDevice::PlayNextRecord(std::unique_lock<std::mutex>& lock) {
  MidiHeader* header = queue_.front();
  if (offset_ + 12 > header->bytesRecorded) {
    queue_.pop_front();
    offset_ = 0;
    ++played_;
    header->flags = (header->flags & ~platform::kHeaderInQueue) | platform::kHeaderDone;
    Notify(lock, platform::kMomDone, header);
    changed_.notify_all();
    return;
  }
  const char* record = header->data + offset_;
  std::uint32_t delta = LittleEndian32(record);
  std::uint32_t word = LittleEndian32(record + 8);
  if (!recordTimed_) {
    // A delta runs at the tempo in force before its own record.
    songMicros_ += double(delta) * tempo_ / division_;
    recordTimed_ = true;
  }
  if (speed_ > 0) {
    auto due = start_ + std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double, std::micro>(songMicros_ / speed_));
    if (Clock::now() < due) {
      changed_.wait_until(lock, due);
      return;  // look again: a command may have come meanwhile
    }
  }
  recordTimed_ = false;
  std::uint32_t at = offset_;
  offset_ += 12;
  if (word & platform::kEventLongFlag) offset_ += ((word & 0x00FFFFFF) + 3) & ~3u;
  switch (word >> 24 & 0x3F) {
    case 0:  // short message
      messages_.push_back(word & 0x00FFFFFF);
      break;
    case 1:  // tempo
      tempo_ = word & 0x00FFFFFF;
      break;
    default:
      break;
  }
  if (word & platform::kEventCallbackFlag) {
    header->offset = at;
    Notify(lock, platform::kMomPositionCallback, header);
  }
}

platform::MidiEventHandle SoftwareMidiDevice::CreateAutoResetEvent(const wchar_t* name) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::uint32_t result;
  if (Injected(Call::CREATE_EVENT, result)) return nullptr;
  auto* ref = new EventRef;
  if (name) {
    // As on Windows, one name is one event.
    std::weak_ptr<platform::PortableEvent>& shared = namedEvents_[name];
    ref->event = shared.lock();
    if (!ref->event) shared = ref->event = std::make_shared<platform::PortableEvent>();
  } else {
    ref->event = std::make_shared<platform::PortableEvent>();
  }
  return ref;
}

void SoftwareMidiDevice::SignalEvent(platform::MidiEventHandle event) {
  if (event) static_cast<EventRef*>(event)->event->Signal();
}

EventWait SoftwareMidiDevice::WaitForEvent(platform::MidiEventHandle event, std::uint32_t milliseconds) {
  auto started = Clock::now();
  EventWait result = event ? static_cast<EventRef*>(event)->event->Wait(milliseconds) : EventWait::FAILED;
  std::lock_guard<std::mutex> lock(mutex_);
  waits_.push_back(EventWaitRecord{result, Clock::now() - started});
  return result;
}

void SoftwareMidiDevice::CloseEvent(platform::MidiEventHandle event) { delete static_cast<EventRef*>(event); }
