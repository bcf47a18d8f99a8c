#include "music/midi_stream_player.h"

#include <chrono>
#include <new>
#include <thread>

namespace {

constexpr std::uint32_t kBufferBytes = MidiFileReader::kBufferBytes;

}  // namespace

MidiStreamPlayer::MidiStreamPlayer(platform::MidiStreamDevice& device, MidiFileReader& reader,
                                   MidiErrorHooks* hooks)
    : m_device(&device), m_reader(reader), m_hooks(hooks) {
  // A failure leaves the handle null; Stop then looks for the buffers itself.
  m_bufferEvent = m_device->CreateAutoResetEvent(L"Wait For Buffer Return");
}

MidiStreamPlayer::~MidiStreamPlayer() {
  Shutdown();
  if (m_bufferEvent) m_device->CloseEvent(m_bufferEvent);
  for (StreamBuffer& buffer : m_buffers) delete[] buffer.header.data;
}

void MidiStreamPlayer::ReportDeviceError(std::uint32_t code) {
  if (m_hooks) m_hooks->OnDeviceError(code);
}

// Stop, and when Stop gives up with the stream still open, reset and release
// it regardless: after this no callback can come.
void MidiStreamPlayer::Shutdown() {
  if (Stop() || !m_stream) return;
  // Stop gave up with the stream still open (the device refused to stop):
  // the device may still hold the buffers and would call back into a
  // destroyed player, so take the stream down regardless.
  m_playing = false;
  if (m_status != STATUS_STOPPED) m_status = STATUS_STOPPING;
  m_device->Reset(m_stream);
  ReleaseStream(WaitForBuffers());
}

// Only finished buffers matter.  The opening and closing messages, and the
// reports of the volume records that carry the callback flag, ask nothing of
// the player.
void ORVEL_MIDI_CALLBACK MidiStreamPlayer::StreamCallback(platform::MidiStreamHandle, std::uint32_t message,
                                                          std::uintptr_t instance, std::uintptr_t,
                                                          std::uintptr_t) {
  if (message == platform::kMomDone) reinterpret_cast<MidiStreamPlayer*>(instance)->OnBufferDone();
}

bool MidiStreamPlayer::ArmStream() {
  if (!m_stream) {
    platform::MidiStreamHandle stream = nullptr;
    std::uint32_t result = m_device->StreamOpen(&stream, &m_deviceId, &MidiStreamPlayer::StreamCallback,
                                                reinterpret_cast<std::uintptr_t>(this));
    if (result != platform::kMidiOk) {
      ReportDeviceError(result);
      return false;
    }
    m_stream = stream;
  }
  m_buffers.resize(2, StreamBuffer{});
  if (std::uint32_t result = m_device->StreamTimeDivision(m_stream, m_reader.TimeDivision())) {
    ReportDeviceError(result);
    return false;
  }
  m_buffersReturned = 0;
  for (std::uint32_t index = 0; index < 2; ++index) {
    m_currentBuffer = index;
    StreamBuffer& buffer = m_buffers[index];
    buffer.header.bufferLength = kBufferBytes;
    if (!buffer.header.data) {
      buffer.header.data = new (std::nothrow) char[kBufferBytes];
      if (!buffer.header.data) return false;
    }
    buffer.capacity = kBufferBytes;
    buffer.firstTick = 0;
    buffer.windowExceeded = false;
    std::int32_t filled = m_reader.FillBuffer(index == 0, buffer);
    bool lastBuffer = filled == MidiFileReader::FILL_END_OF_DATA;
    if (filled != 0 && !lastBuffer) return false;
    buffer.header.bytesRecorded = buffer.used;
    if (!m_headersPrepared) {
      if (std::uint32_t result = m_device->PrepareHeader(m_stream, &buffer.header)) {
        ReportDeviceError(result);
        return false;
      }
    }
    if (std::uint32_t result = m_device->StreamOut(m_stream, &buffer.header)) {
      // Play on with what is queued; Stop then waits out its bound.
      ReportDeviceError(result);
      break;
    }
    if (lastBuffer) break;
  }
  m_headersPrepared = true;
  m_currentBuffer = 0;
  return true;
}

void MidiStreamPlayer::Play() {
  const bool wasLooping = m_reader.Looping();
  if (!wasLooping) m_reader.RequestTempo();
  m_status = STATUS_NORMAL;
  // Marked playing before the stream starts: the first buffer may come back
  // before the restart call has returned, and must be refilled.
  bool wasPlaying = m_playing.exchange(true);
  m_reader.SetLooping(true);
  if (std::uint32_t result = m_device->StreamRestart(m_stream)) {
    m_playing = wasPlaying;
    m_reader.SetLooping(wasLooping);
    ReportDeviceError(result);
  }
}

// The buffer that comes back is always the one queued first, so the header
// the device names need not be looked at.
void MidiStreamPlayer::OnBufferDone() {
  if (m_status == STATUS_STOPPED) return;
  std::int32_t returned = ++m_buffersReturned;
  if (m_status == STATUS_STOPPING) {
    if (returned >= 2) {
      // Read before the store: once STOPPED is seen, Stop may go on.
      platform::MidiStreamDevice* device = m_device;
      platform::MidiEventHandle event = m_bufferEvent;
      m_status = STATUS_STOPPED;
      device->SignalEvent(event);
    }
    return;
  }
  if (!m_playing) return;
  StreamBuffer& buffer = m_buffers[m_currentBuffer];
  buffer.used = 0;
  buffer.firstTick = 0;
  buffer.windowExceeded = false;
  buffer.capacity = kBufferBytes;
  if (m_reader.FillBuffer(false, buffer) != 0) return;  // bad track data: let the other buffer run out
  buffer.header.bytesRecorded = buffer.used;
  if (std::uint32_t result = m_device->StreamOut(m_stream, &buffer.header)) {
    ReportDeviceError(result);  // the next completion refills this same buffer
    return;
  }
  m_currentBuffer = (m_currentBuffer + 1) % 2;
  --m_buffersReturned;
}

// Waits until the callback has counted both buffers back, or until the
// bound has passed.  The event is named, so another process may take our
// signal or give us its own: only the status counts, and it is looked at
// before every wait.  True when the buffers came back, false after the bound.
bool MidiStreamPlayer::WaitForBuffers() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopWaitMilliseconds);
  for (;;) {
    if (m_status == STATUS_STOPPED) return true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    platform::EventWait waited = m_device->WaitForEvent(m_bufferEvent, static_cast<std::uint32_t>(left));
    if (m_status == STATUS_STOPPED) return true;
    if (waited == platform::EventWait::FAILED) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (m_status == STATUS_STOPPED) return true;
  m_status = STATUS_STOPPED;
  return false;
}

bool MidiStreamPlayer::Stop() {
  if (m_playing || m_status != STATUS_STOPPED) {
    // In this order: a completion that comes during the stop only counts.
    m_playing = false;
    if (m_status != STATUS_STOPPED) m_status = STATUS_STOPPING;
    std::uint32_t result = m_device->StreamStop(m_stream);
    if (result == platform::kMidiOk) result = m_device->Reset(m_stream);
    if (result != platform::kMidiOk) {
      ReportDeviceError(result);
      return false;
    }
    ReleaseStream(WaitForBuffers());
  } else {
    ReleaseStream(true);
  }
  return true;
}

// Gives the buffers and the stream back to the device.  A block whose header
// the device would not unprepare is kept when the buffers did not all come
// back: the device may still write into it.
void MidiStreamPlayer::ReleaseStream(bool buffersBack) {
  m_status = STATUS_NORMAL;
  bool keep[2] = {false, false};
  if (m_headersPrepared) {
    for (std::size_t i = 0; i < m_buffers.size() && i < 2; ++i) {
      if (std::uint32_t result = m_device->UnprepareHeader(m_stream, &m_buffers[i].header)) {
        ReportDeviceError(result);
        keep[i] = !buffersBack;
      }
    }
    m_headersPrepared = false;
  }
  for (std::size_t i = 0; i < m_buffers.size() && i < 2; ++i) {
    if (!keep[i]) delete[] m_buffers[i].header.data;
    m_buffers[i].header.data = nullptr;
  }
  if (m_stream) {
    if (std::uint32_t result = m_device->StreamClose(m_stream)) ReportDeviceError(result);
    m_stream = nullptr;
  }
}
