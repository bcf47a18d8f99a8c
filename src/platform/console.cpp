#include "platform/console.h"

#include <iostream>

namespace platform {

std::optional<char> ReadAnswerChar() {
  // A prompt has no line end: without this flush a pipe would never see it.
  std::wcout.flush();
  char c;
  if (std::cin >> c) return c;
  return std::nullopt;
}

}  // namespace platform
