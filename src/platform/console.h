#pragma once
// The console as the installer uses it: wide output, one-character answers,
// clearing the screen and waiting for a key.  The operations talk to it
// through Console; the free functions set the window up and are the real
// console's own steps.

#include <optional>
#include <string>
#include <string_view>

namespace platform {

/// Switches standard output to wide text (UTF-16 on Windows, UTF-8 elsewhere).
/// Must run before anything is printed.
void InitConsoleOutput();

/// Gives the console window the icon of the given icon-group resource.
/// Failures are ignored.
void SetConsoleIcon(int iconId);

/// Sets the console window's title.  Failures are ignored.
void SetConsoleTitleText(const std::wstring& title);

/// A console's size in character cells.
struct TerminalSize {
  int columns;
  int rows;
};

/// Asks for a console of `columns` x `rows` characters.  Failures are ignored.
/// A terminal on Linux is asked only to grow to that size, and only when
/// standard output is the terminal.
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

/// Every exchange of an operation with the player, behind one face so that
/// a test reads what was shown and gives the answers.  The real console is
/// StandardConsole.
class Console {
 public:
  virtual ~Console() = default;
  /// Adds `text` where the cursor stands.  It may wait in a buffer until
  /// Flush, until an answer is read or until the run waits for a key.
  virtual void Write(std::wstring_view text) = 0;
  /// Puts what Write gave on the screen now.
  virtual void Flush() = 0;
  /// Write and Flush: for a line that must be on the screen before a step
  /// that takes long.
  void Show(std::wstring_view text) {
    Write(text);
    Flush();
  }
  /// Writes `text` on the error stream, after everything that Write gave.
  virtual void WriteError(std::wstring_view text) = 0;
  /// As ReadAnswerChar.
  virtual std::optional<char> ReadAnswer() = 0;
  /// As DiscardPendingInput.
  virtual void DiscardPendingInput() = 0;
  /// As WaitForKey.
  virtual void WaitForKey() = 0;
};

/// The program's own standard streams, as InitConsoleOutput set them up.
class StandardConsole : public Console {
 public:
  void Write(std::wstring_view text) override;
  void Flush() override;
  void WriteError(std::wstring_view text) override;
  std::optional<char> ReadAnswer() override;
  void DiscardPendingInput() override;
  void WaitForKey() override;
};

}  // namespace platform
