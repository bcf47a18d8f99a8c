#pragma once
// The console as the installer uses it: wide output, one-character answers,
// clearing the screen and waiting for a key.  Everything else goes through
// std::wcout (output) and std::cin (input) directly.

#include <optional>
#include <string>

namespace platform {

/// Switches standard output to wide text (UTF-16 on Windows, UTF-8 elsewhere).
/// Must run before anything is printed.
void InitConsoleOutput();

/// Gives the console window the icon of the given icon-group resource.
/// Failures are ignored.
void SetConsoleIcon(int iconId);

/// Sets the console window's title.  Failures are ignored.
void SetConsoleTitleText(const std::wstring& title);

/// Asks for a console of `columns` x `rows` characters.  Failures are ignored.
void SetConsoleSize(short columns, short rows);

/// Clears the screen ("cls" on Windows).
void ClearScreen();

/// Waits for one key press and shows nothing ("pause>nul" on Windows).
void WaitForKey();

/// Blocks the calling thread for `milliseconds`.
void SleepMilliseconds(unsigned milliseconds);

/// Clears the error state of standard input and drops whatever the user has
/// typed ahead, so that only a fresh answer counts.
void DiscardPendingInput();

/// Flushes the console output, then reads one character from standard input,
/// skipping white space.  Empty at end of input or on a read error.
std::optional<char> ReadAnswerChar();

}  // namespace platform
