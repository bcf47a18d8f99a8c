#include "platform/midi_stream_event.h"

#include <chrono>

namespace platform {

void PortableEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_signalled = true;
  }
  m_changed.notify_one();
}

EventWait PortableEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(m_mutex);
  if (!m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return m_signalled; })) {
    return EventWait::kTimedOut;
  }
  m_signalled = false;
  return EventWait::kSignalled;
}

}  // namespace platform
