#pragma once
// Where the music reports its failures.  Music is a courtesy: nothing in the
// program listens, and the tests listen to see what went wrong.

#include <cstdint>

/// Called on whichever thread met the failure, the device's callback thread
/// included; an implementation must not block.
class MidiErrorHooks {
 public:
  virtual ~MidiErrorHooks() = default;
  /// A stream call failed with this nonzero result code.
  virtual void OnDeviceError(std::uint32_t /*code*/) {}
  /// Track `track` holds data the reader cannot decode.
  virtual void OnTrackError(std::uint32_t /*track*/, const char* /*message*/) {}
};
