/*
 * Builds an automatic-reset event from a mutex, a condition variable and a flag, and hands it out
 * behind opaque handles. A handle owns one heap-allocated share; the event lives until its last
 * share is closed, because the name table holds only weak references.
 */
#include "platform/midi_stream_event.h"

#include <chrono>

namespace platform {
namespace {

// What a handle points at: a share of a (possibly named) event.
struct EventShare {
  std::shared_ptr<PortableEvent> event;
};

}  // namespace

void PortableEvent::Signal() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    signalled_ = true;
  }
  changed_.notify_one();
}

EventWait PortableEvent::Wait(std::uint32_t milliseconds) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate lets a signal sent before the wait count and ignores spurious wakeups; with 0
  // milliseconds this only tests the flag.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return signalled_; })) {
    return EventWait::TIMED_OUT;
  }
  signalled_ = false;
  return EventWait::SIGNALLED;
}

MidiEventHandle PortableEvents::Create(const wchar_t* name) {
  auto* share = new EventShare;
  if (!name) {
    share->event = std::make_shared<PortableEvent>();
    return share;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::weak_ptr<PortableEvent>& named = named_[name];
  share->event = named.lock();
  // A new name and one whose handles are all closed both end up here.
  if (!share->event) named = share->event = std::make_shared<PortableEvent>();
  return share;
}

void PortableEvents::Signal(MidiEventHandle event) {
  if (event) static_cast<EventShare*>(event)->event->Signal();
}

EventWait PortableEvents::Wait(MidiEventHandle event, std::uint32_t milliseconds) {
  return event ? static_cast<EventShare*>(event)->event->Wait(milliseconds) : EventWait::FAILED;
}

void PortableEvents::Close(MidiEventHandle event) { delete static_cast<EventShare*>(event); }

}  // namespace platform
