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

void StandardConsole::Write(std::wstring_view text) {
  std::wcout.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void StandardConsole::Flush() { std::wcout.flush(); }

void StandardConsole::WriteError(std::wstring_view text) {
  // The console's lines first, so that the message comes after them.
  std::wcout.flush();
  std::wcerr.write(text.data(), static_cast<std::streamsize>(text.size()));
  std::wcerr.flush();
}

std::optional<char> StandardConsole::ReadAnswer() { return ReadAnswerChar(); }

void StandardConsole::DiscardPendingInput() { platform::DiscardPendingInput(); }

void StandardConsole::WaitForKey() { platform::WaitForKey(); }

}  // namespace platform
