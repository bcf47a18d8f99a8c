#include "platform/console.h"

#include <fcntl.h>
#include <poll.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <iostream>
#include <thread>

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

}  // namespace

void InitConsoleOutput() {
  // The wide streams encode through the C library's character set.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "en_US.UTF-8");
  // A whole screen fits in the buffer, so a prompt reaches the user only at
  // the flush that comes right before the answer is read.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void SetConsoleIcon(int) {}  // a terminal has no window icon of ours

void SetConsoleTitleText(const std::wstring& title) {
  if (!IsTerminal(STDOUT_FILENO)) return;
  std::wcout << L"\x1b]0;" << title << L'\a';
  std::wcout.flush();
}

// The size of a terminal emulator's window is its user's to choose.
void SetConsoleSize(short, short) {}

void ClearScreen() {
  if (IsTerminal(STDOUT_FILENO)) std::wcout << L"\x1b[H\x1b[2J\x1b[3J";
  std::wcout.flush();
}

void WaitForKey() {
  std::wcout.flush();
  char key;
  if (!IsTerminal(STDIN_FILENO)) {
    (void)!read(STDIN_FILENO, &key, 1);
    return;
  }
  termios saved{};
  tcgetattr(STDIN_FILENO, &saved);
  termios raw = saved;
  raw.c_lflag &= ~(ICANON | ECHO);
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  (void)!read(STDIN_FILENO, &key, 1);
  tcsetattr(STDIN_FILENO, TCSANOW, &saved);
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
