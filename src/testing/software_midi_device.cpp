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

SoftwareMidiDevice::SoftwareMidiDevice(double speed) : m_speed(speed) {}

SoftwareMidiDevice::~SoftwareMidiDevice() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_quit = true;
  }
  m_changed.notify_all();
  if (m_thread.joinable()) m_thread.join();
}

void SoftwareMidiDevice::FailCall(Call call, std::uint32_t result, std::uint32_t after, std::uint32_t times) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_failures[static_cast<int>(call)] = Failure{result, after, times};
}

bool SoftwareMidiDevice::Injected(Call call, std::uint32_t& result) {
  int index = static_cast<int>(call);
  std::uint32_t made = static_cast<std::uint32_t>(m_calls[index]++);
  const Failure& failure = m_failures[index];
  if (failure.result == 0 || made < failure.after || made - failure.after >= failure.times) return false;
  result = failure.result;
  return true;
}

std::vector<std::vector<SoftwareMidiDevice::Record>> SoftwareMidiDevice::QueuedBuffers() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queued;
}

std::size_t SoftwareMidiDevice::BuffersPlayed() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_played;
}

bool SoftwareMidiDevice::WaitForBuffersPlayed(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(m_mutex);
  return m_changed.wait_for(lock, timeout, [&] { return m_played >= count; });
}

std::size_t SoftwareMidiDevice::BuffersHeld() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_queue.size();
}

std::vector<std::uint32_t> SoftwareMidiDevice::PlayedMessages() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_messages;
}

std::vector<SoftwareMidiDevice::EventWaitRecord> SoftwareMidiDevice::EventWaits() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_waits;
}

int SoftwareMidiDevice::CallCount(Call call) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_calls[static_cast<int>(call)];
}

bool SoftwareMidiDevice::IsOpen() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_open;
}

std::uint32_t SoftwareMidiDevice::TimeDivision() const {
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_division;
}

std::uint32_t SoftwareMidiDevice::StreamOpen(MidiStreamHandle* stream, std::uint32_t* deviceId,
                                             platform::MidiStreamCallback callback, std::uintptr_t instance) {
  std::unique_lock<std::mutex> lock(m_mutex);
  *stream = nullptr;
  std::uint32_t result;
  if (Injected(Call::kOpen, result)) return result;
  if (m_open) return platform::kMidiAllocated;
  if (*deviceId != platform::kMidiMapper && *deviceId != 0) return platform::kMidiInvalidParam;
  m_open = true;
  m_playing = false;
  m_quit = false;
  m_callback = callback;
  m_instance = instance;
  m_division = 96;
  m_tempo = 500000;
  m_offset = 0;
  m_recordTimed = false;
  m_songMicros = 0;
  if (m_thread.joinable()) m_thread.join();  // the thread of an earlier stream has ended
  m_thread = std::thread(&SoftwareMidiDevice::Run, this);
  *stream = StreamToken();
  lock.unlock();
  callback(*stream, platform::kMomOpen, instance, 0, 0);
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamTimeDivision(MidiStreamHandle stream, std::uint32_t division) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kTimeDivision, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (division == 0 || division > 0x7FFF) return platform::kMidiInvalidParam;
  m_division = division;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::PrepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kPrepare, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header || !header->data || header->bufferLength == 0) return platform::kMidiInvalidParam;
  header->flags |= platform::kHeaderPrepared;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::UnprepareHeader(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kUnprepare, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header) return platform::kMidiInvalidParam;
  if (header->flags & platform::kHeaderInQueue) return platform::kMidiStillPlaying;
  header->flags &= ~platform::kHeaderPrepared;
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamOut(MidiStreamHandle stream, MidiHeader* header) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kOut, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!header || header->bytesRecorded > header->bufferLength) return platform::kMidiInvalidParam;
  if (!(header->flags & platform::kHeaderPrepared)) return platform::kMidiUnprepared;
  if (header->flags & platform::kHeaderInQueue) return platform::kMidiStillPlaying;
  std::vector<Record> records;
  for (std::uint32_t at = 0; at + 12 <= header->bytesRecorded; at += 12) {
    const char* p = header->data + at;
    records.push_back(Record{LittleEndian32(p), LittleEndian32(p + 4), LittleEndian32(p + 8)});
  }
  m_queued.push_back(std::move(records));
  header->flags = (header->flags & ~platform::kHeaderDone) | platform::kHeaderInQueue;
  m_queue.push_back(header);
  m_changed.notify_all();
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamRestart(MidiStreamHandle stream) {
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kRestart, result)) return result;
  if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  if (!m_playing) {
    // Carry on from the stream time reached before the pause.
    m_start = Clock::now() -
              std::chrono::duration_cast<Clock::duration>(
                  std::chrono::duration<double, std::micro>(m_speed > 0 ? m_songMicros / m_speed : 0));
    m_playing = true;
    m_changed.notify_all();
  }
  return platform::kMidiOk;
}

std::uint32_t SoftwareMidiDevice::StreamStop(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t result;
    if (Injected(Call::kStop, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  }
  return RunCommand(Command::kStop);
}

std::uint32_t SoftwareMidiDevice::Reset(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t result;
    if (Injected(Call::kReset, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
  }
  return RunCommand(Command::kReset);
}

std::uint32_t SoftwareMidiDevice::StreamClose(MidiStreamHandle stream) {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::uint32_t result;
    if (Injected(Call::kClose, result)) return result;
    if (!IsStream(stream)) return platform::kMidiInvalidHandle;
    if (!m_queue.empty()) return platform::kMidiStillPlaying;
  }
  RunCommand(Command::kClose);
  m_thread.join();
  return platform::kMidiOk;
}

// Stop, reset and close are carried out by the device's thread, like every
// other callback, while the caller waits: callbacks never overlap.
std::uint32_t SoftwareMidiDevice::RunCommand(Command command) {
  std::unique_lock<std::mutex> lock(m_mutex);
  m_changed.wait(lock, [this] { return m_command == Command::kNone; });
  m_command = command;
  std::uint64_t ticket = m_commandsDone + 1;
  m_changed.notify_all();
  m_changed.wait(lock, [&] { return m_commandsDone >= ticket; });
  return platform::kMidiOk;
}

void SoftwareMidiDevice::Notify(std::unique_lock<std::mutex>& lock, std::uint32_t message,
                                MidiHeader* header) {
  platform::MidiStreamCallback callback = m_callback;
  std::uintptr_t instance = m_instance;
  MidiStreamHandle stream = StreamToken();
  lock.unlock();
  callback(stream, message, instance, reinterpret_cast<std::uintptr_t>(header), 0);
  lock.lock();
}

void SoftwareMidiDevice::HandBackQueue(std::unique_lock<std::mutex>& lock) {
  std::deque<MidiHeader*> returned;
  returned.swap(m_queue);
  m_offset = 0;
  m_recordTimed = false;
  for (MidiHeader* header : returned) {
    header->flags = (header->flags & ~platform::kHeaderInQueue) | platform::kHeaderDone;
    Notify(lock, platform::kMomDone, header);
  }
}

void SoftwareMidiDevice::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    if (m_command != Command::kNone) {
      Command command = m_command;
      if (command == Command::kStop) {
        m_playing = false;
        m_songMicros = 0;
      }
      if (command == Command::kClose) {
        Notify(lock, platform::kMomClose, nullptr);
        m_open = false;
      } else {
        HandBackQueue(lock);
      }
      m_command = Command::kNone;
      ++m_commandsDone;
      m_changed.notify_all();
      if (command == Command::kClose) return;
      continue;
    }
    if (m_quit) return;
    if (!m_playing || m_queue.empty()) {
      m_changed.wait(lock);
      continue;
    }
    PlayNextRecord(lock);
  }
}

// Plays the next record of the first queued buffer once its time has come,
// or hands the buffer back when it has no record left.
void SoftwareMidiDevice::PlayNextRecord(std::unique_lock<std::mutex>& lock) {
  MidiHeader* header = m_queue.front();
  if (m_offset + 12 > header->bytesRecorded) {
    m_queue.pop_front();
    m_offset = 0;
    ++m_played;
    header->flags = (header->flags & ~platform::kHeaderInQueue) | platform::kHeaderDone;
    Notify(lock, platform::kMomDone, header);
    m_changed.notify_all();
    return;
  }
  const char* record = header->data + m_offset;
  std::uint32_t delta = LittleEndian32(record);
  std::uint32_t word = LittleEndian32(record + 8);
  if (!m_recordTimed) {
    // A delta runs at the tempo in force before its own record.
    m_songMicros += double(delta) * m_tempo / m_division;
    m_recordTimed = true;
  }
  if (m_speed > 0) {
    auto due = m_start + std::chrono::duration_cast<Clock::duration>(
                             std::chrono::duration<double, std::micro>(m_songMicros / m_speed));
    if (Clock::now() < due) {
      m_changed.wait_until(lock, due);
      return;  // look again: a command may have come meanwhile
    }
  }
  m_recordTimed = false;
  std::uint32_t at = m_offset;
  m_offset += 12;
  if (word & platform::kEventLongFlag) m_offset += ((word & 0x00FFFFFF) + 3) & ~3u;
  switch (word >> 24 & 0x3F) {
    case 0:  // short message
      m_messages.push_back(word & 0x00FFFFFF);
      break;
    case 1:  // tempo
      m_tempo = word & 0x00FFFFFF;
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
  std::lock_guard<std::mutex> lock(m_mutex);
  std::uint32_t result;
  if (Injected(Call::kCreateEvent, result)) return nullptr;
  auto* ref = new EventRef;
  if (name) {
    // As on Windows, one name is one event.
    std::weak_ptr<platform::PortableEvent>& shared = m_namedEvents[name];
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
  EventWait result = event ? static_cast<EventRef*>(event)->event->Wait(milliseconds) : EventWait::kFailed;
  std::lock_guard<std::mutex> lock(m_mutex);
  m_waits.push_back(EventWaitRecord{result, Clock::now() - started});
  return result;
}

void SoftwareMidiDevice::CloseEvent(platform::MidiEventHandle event) { delete static_cast<EventRef*>(event); }
