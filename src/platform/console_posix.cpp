#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <streambuf>
#include <thread>
#include <vector>

#include "platform/console.h"
#include "platform/terminal_commands.h"
#include "platform/utf8.h"

namespace platform {
namespace {

bool IsTerminal(int fd) { return isatty(fd) == 1; }

// Reads and drops what is already waiting on a pipe, without blocking.
void DrainWaitingBytes(int fd) {
  char scratch[4096];
  pollfd pfd{fd, POLLIN, 0};
  while (poll(&pfd, 1, 0) == 1 && (pfd.revents & POLLIN)) {
    if (read(fd, scratch, sizeof scratch) <= 0) break;
  }
}

/// Encodes the wide console text as UTF-8 itself and writes it to a file
/// descriptor.  The C library would encode only under an installed UTF-8
/// locale, and without one it prints every Chinese character as "?".
class Utf8Output : public std::wstreambuf {
 public:
  Utf8Output(int fd, std::size_t capacity) : fd_(fd), bytes_(capacity) {}

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) Encode(traits_type::to_char_type(c));
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const wchar_t* text, std::streamsize count) override {
    for (std::streamsize i = 0; i < count; ++i) Encode(text[i]);
    return count;
  }
  int sync() override { return WriteOut() ? 0 : -1; }

 private:
  void Encode(wchar_t c) {
    if (bytes_.size() - used_ < kMaxUtf8Length) WriteOut();
    used_ += EncodeUtf8(static_cast<char32_t>(c), bytes_.data() + used_);
  }

  // Hands the collected bytes to the system.  Bytes that cannot be written
  // (a closed pipe) are dropped, as the C library's stream would drop them.
  bool WriteOut() {
    std::size_t done = 0;
    while (done < used_) {
      const ssize_t n = write(fd_, bytes_.data() + done, used_ - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    const bool whole = done == used_;
    used_ = 0;
    return whole;
  }

  const int fd_;
  std::vector<char> bytes_;
  std::size_t used_ = 0;
};

// The terminal state that WaitForKey changes, kept where a signal handler
// can put it back.
termios savedTerminal{};

// Signals that end the program by default while the terminal is in the
// key-wait mode; the shell that started it may not restore the terminal.
constexpr int kEndingSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

extern "C" void RestoreTerminalAndEnd(int signal) {
  // Only async-signal-safe calls: tcsetattr and raise.  The handler was
  // installed to run once, so the raised signal takes its default course.
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
  raise(signal);
}

/// While it lives, a signal that would end the program first restores the
/// terminal to `savedTerminal`.  A signal that the program's starter made it
/// ignore stays ignored.
class TerminalGuard {
 public:
  TerminalGuard() {
    struct sigaction action {};
    action.sa_handler = RestoreTerminalAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      sigaction(kEndingSignals[i], nullptr, &previous_[i]);
      if (previous_[i].sa_handler != SIG_IGN) sigaction(kEndingSignals[i], &action, nullptr);
    }
  }
  ~TerminalGuard() {
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      sigaction(kEndingSignals[i], &previous_[i], nullptr);
  }
  TerminalGuard(const TerminalGuard&) = delete;
  TerminalGuard& operator=(const TerminalGuard&) = delete;

 private:
  struct sigaction previous_[std::size(kEndingSignals)]{};
};

}  // namespace

void InitConsoleOutput() {
  // Never destroyed: the standard streams are flushed at exit, after the
  // destructors of static objects may have run.  A whole screen fits in the
  // 64 KiB, so a prompt reaches the user only at the flush that comes right
  // before the answer is read.
  static Utf8Output* const kOutput = new Utf8Output(STDOUT_FILENO, 1 << 16);
  static Utf8Output* const kErrors = new Utf8Output(STDERR_FILENO, 1 << 10);
  std::wcout.rdbuf(kOutput);
  std::wcerr.rdbuf(kErrors);
}

void SetConsoleIcon(int) {}  // a terminal has no window icon of ours

void SetConsoleTitleText(const std::wstring& title) {
  if (!IsTerminal(STDOUT_FILENO)) return;
  std::wcout << L"\x1b]0;" << title << L'\a';
  std::wcout.flush();
}

// Many terminals take the xterm sequence that asks for a size, and one that
// does not ignores it.  A
// terminal the player made larger is left as it is.  Output to a pipe or a
// file gets no sequence: it is no terminal's.
void SetConsoleSize(short columns, short rows) {
  if (!IsTerminal(STDOUT_FILENO)) return;
  winsize window{};
  TerminalSize current{0, 0};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &window) == 0) current = {window.ws_col, window.ws_row};
  const std::string request = ResizeRequest(current, {columns, rows});
  if (request.empty()) return;
  std::wcout << std::wstring(request.begin(), request.end());
  std::wcout.flush();
}

void ClearScreen() {
  // Home and erase the screen only: what the player's terminal showed before
  // the program started stays in its scrollback.
  if (IsTerminal(STDOUT_FILENO)) std::wcout << L"\x1b[H\x1b[2J";
  std::wcout.flush();
}

void WaitForKey() {
  std::wcout.flush();
  char key;
  if (!IsTerminal(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &savedTerminal) != 0) {
    (void)!read(STDIN_FILENO, &key, 1);
    return;
  }
  TerminalGuard guard;  // before the change, so that no signal slips between
  termios raw = savedTerminal;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  (void)!read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
}

void SleepMilliseconds(unsigned milliseconds) {
  std::wcout.flush();
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void DiscardPendingInput() {
  std::cin.clear();
  __fpurge(stdin);
  struct stat st {};
  if (IsTerminal(STDIN_FILENO)) {
    tcflush(STDIN_FILENO, TCIFLUSH);
  } else if (fstat(STDIN_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    DrainWaitingBytes(STDIN_FILENO);
  }
}

}  // namespace platform
