#pragma once
// Placeholder player until the music subsystem lands: silent.
#include <cstdint>

class CMIDI {
 public:
  CMIDI() = default;
  virtual ~CMIDI() = default;
  bool Load(const std::uint8_t*, std::uint32_t) { return false; }
  void Play() {}
};
