#include "platform/midi_stream_event.h"

#include <chrono>

namespace platform {

void PortableEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

EventWait PortableEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })) {
    return EventWait::TIMED_OUT;
  }
  signalled_ = false;
  return EventWait::SIGNALLED;
}

}  // namespace platform
