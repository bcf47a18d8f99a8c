// The playing half of CMIDI: the stream, its two buffers, and the callback
// through which the device hands finished buffers back on its own thread.

#include <chrono>
#include <cstdlib>
#include <new>
#include <thread>

#include "music/cmidi.h"

namespace {

std::uint32_t LittleEndian32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

}  // namespace

CMIDI::CMIDI() : CMIDI(platform::SystemMidiStreamDevice()) {}

CMIDI::CMIDI(platform::MidiStreamDevice& device) : m_device(&device) {
  // A failure leaves the handle null; Stop then looks for the buffers itself.
  m_bufferEvent = m_device->CreateAutoResetEvent(L"Wait For Buffer Return");
}

CMIDI::~CMIDI() {
  Shutdown();
  if (m_bufferEvent) m_device->CloseEvent(m_bufferEvent);
  std::free(m_event.payload);
  for (StreamBuffer& buffer : m_buffers) delete[] buffer.header.data;
}

void CMIDI::Shutdown() {
  if (Stop(false) || !m_stream) return;
  // Stop gave up with the stream still open (the device refused to stop):
  // the device may still hold the buffers and would call back into a
  // destroyed player, so take the stream down regardless.
  m_playing = false;
  if (m_status != STATUS_STOPPED) m_status = STATUS_STOPPING;
  m_device->Reset(m_stream);
  ReleaseStream(WaitForBuffers());
}

void ORVEL_MIDI_CALLBACK CMIDI::StreamCallback(platform::MidiStreamHandle, std::uint32_t message,
                                               std::uintptr_t instance, std::uintptr_t param1, std::uintptr_t) {
  CMIDI* self = reinterpret_cast<CMIDI*>(instance);
  auto* header = reinterpret_cast<platform::MidiHeader*>(param1);
  switch (message) {
    case platform::kMomOpen:
      self->OnStreamOpen();
      break;
    case platform::kMomClose:
      self->OnStreamClose();
      break;
    case platform::kMomDone:
      self->OnBufferDone(header);
      break;
    case platform::kMomPositionCallback:
      if (header && header->offset <= header->bytesRecorded &&
          header->bytesRecorded - header->offset >= kRecordBytes) {
        self->OnPositionEvent(header, reinterpret_cast<const std::uint8_t*>(header->data) + header->offset);
      }
      break;
    default:
      break;
  }
}

bool CMIDI::ArmStream() {
  if (!m_stream) {
    platform::MidiStreamHandle stream = nullptr;
    std::uint32_t result = m_device->StreamOpen(&stream, &m_deviceId, &CMIDI::StreamCallback,
                                                reinterpret_cast<std::uintptr_t>(this));
    if (result != platform::kMidiOk) {
      OnDeviceError(result);
      return false;
    }
    m_stream = stream;
  }
  m_buffers.resize(2, StreamBuffer{});
  if (std::uint32_t result = m_device->StreamTimeDivision(m_stream, m_timeDivision)) {
    OnDeviceError(result);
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
    std::int32_t filled = FillBuffer(index == 0, buffer);
    bool lastBuffer = filled == FILL_END_OF_DATA;
    if (filled != 0 && !lastBuffer) return false;
    buffer.header.bytesRecorded = buffer.used;
    if (!m_headersPrepared) {
      if (std::uint32_t result = m_device->PrepareHeader(m_stream, &buffer.header)) {
        OnDeviceError(result);
        return false;
      }
    }
    if (std::uint32_t result = m_device->StreamOut(m_stream, &buffer.header)) {
      // Play on with what is queued; Stop then waits out its bound.
      OnDeviceError(result);
      break;
    }
    if (lastBuffer) break;
  }
  m_headersPrepared = true;
  m_currentBuffer = 0;
  return true;
}

void CMIDI::Play() {
  if (!m_looping) m_insertTempo = true;
  m_status = STATUS_NORMAL;
  // Marked playing before the stream starts: the first buffer may come back
  // before the restart call has returned, and must be refilled.
  bool wasPlaying = m_playing.exchange(true);
  bool wasLooping = m_looping.exchange(true);
  if (std::uint32_t result = m_device->StreamRestart(m_stream)) {
    m_playing = wasPlaying;
    m_looping = wasLooping;
    OnDeviceError(result);
  }
}

void CMIDI::OnBufferDone(platform::MidiHeader*) {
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
  if (FillBuffer(false, buffer) != 0) return;  // bad track data: let the other buffer run out
  buffer.header.bytesRecorded = buffer.used;
  if (std::uint32_t result = m_device->StreamOut(m_stream, &buffer.header)) {
    OnDeviceError(result);  // the next completion refills this same buffer
    return;
  }
  m_currentBuffer = (m_currentBuffer + 1) % 2;
  --m_buffersReturned;
}

void CMIDI::OnPositionEvent(platform::MidiHeader*, const std::uint8_t* record) {
  std::uint32_t word = LittleEndian32(record + 8);
  std::uint32_t channel = word & 0x0F;
  if ((word & 0xF0) == 0xB0 && (word >> 8 & 0xFF) == 7 && channel < m_channelVolumes.size()) {
    m_channelVolumes[channel] = (word >> 16 & 0x7F) * 100 / 127;
  }
}

// Waits until the callback has counted both buffers back, or until the
// bound has passed.  The event is named, so another process may take our
// signal or give us its own: only the status counts, and it is looked at
// before every wait.  True when the buffers came back, false after the bound.
bool CMIDI::WaitForBuffers() {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(kStopWaitMilliseconds);
  for (;;) {
    if (m_status == STATUS_STOPPED) return true;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) break;
    platform::EventWait waited = m_device->WaitForEvent(m_bufferEvent, static_cast<std::uint32_t>(left));
    if (m_status == STATUS_STOPPED) return true;
    if (waited == platform::EventWait::kFailed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (m_status == STATUS_STOPPED) return true;
  m_status = STATUS_STOPPED;
  return false;
}

bool CMIDI::Stop(bool rearm) {
  if (m_playing || m_status != STATUS_STOPPED) {
    // In this order: a completion that comes during the stop only counts.
    m_playing = false;
    if (m_status != STATUS_STOPPED) m_status = STATUS_STOPPING;
    std::uint32_t result = m_device->StreamStop(m_stream);
    if (result == platform::kMidiOk) result = m_device->Reset(m_stream);
    if (result != platform::kMidiOk) {
      OnDeviceError(result);
      return false;
    }
    ReleaseStream(WaitForBuffers());
  } else {
    ReleaseStream(true);
  }
  if (!rearm) return true;
  if (!ArmStream()) return false;
  if (!m_looping) {
    RewindTracks();
    m_readerState = 0;
  }
  return true;
}

// Gives the buffers and the stream back to the device.  A block whose header
// the device would not unprepare is kept when the buffers did not all come
// back: the device may still write into it.
void CMIDI::ReleaseStream(bool buffersBack) {
  m_status = STATUS_NORMAL;
  bool keep[2] = {false, false};
  if (m_headersPrepared) {
    for (std::size_t i = 0; i < m_buffers.size() && i < 2; ++i) {
      if (std::uint32_t result = m_device->UnprepareHeader(m_stream, &m_buffers[i].header)) {
        OnDeviceError(result);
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
    if (std::uint32_t result = m_device->StreamClose(m_stream)) OnDeviceError(result);
    m_stream = nullptr;
  }
}
