#pragma once
// An automatic-reset event built from the standard library, for the stream
// devices that have no system event to offer.

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/midi_stream.h"

namespace platform {

class PortableEvent {
 public:
  /// Wakes one waiter, or the next one to come if nobody waits.
  void Signal();
  /// Waits until signalled (consuming the signal) or until `milliseconds` pass.
  EventWait Wait(std::uint32_t milliseconds);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool signalled_ = false;
};

}  // namespace platform
