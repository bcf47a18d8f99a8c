#pragma once
// An automatic-reset event built from the standard library, for the stream
// devices that have no system event to offer.

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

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

/// The event functions of a stream device, on portable events.  As Windows
/// keeps named events, handles made with one name share one event for as
/// long as any of them is open (here within the process only).
class PortableEvents {
 public:
  /// Never fails.
  MidiEventHandle Create(const wchar_t* name);
  static void Signal(MidiEventHandle event);
  static EventWait Wait(MidiEventHandle event, std::uint32_t milliseconds);
  static void Close(MidiEventHandle event);

 private:
  std::mutex mutex_;
  std::map<std::wstring, std::weak_ptr<PortableEvent>> named_;
};

}  // namespace platform
