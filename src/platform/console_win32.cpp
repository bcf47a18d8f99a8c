#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <iostream>

#include "platform/command.h"
#include "platform/console.h"

namespace platform {

void InitConsoleOutput() {
  _setmode(_fileno(stdout), _O_U16TEXT);
  // A whole screen fits in the buffer, so a prompt reaches the user only at
  // the flush that comes right before the answer is read.
  std::setvbuf(stdout, nullptr, _IOFBF, 1 << 16);
}

void SetConsoleIcon(int iconId) {
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId));
  HWND window = GetConsoleWindow();
  if (icon && window) SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
}

void SetConsoleTitleText(const std::wstring& title) { SetConsoleTitleW(title.c_str()); }

void SetConsoleSize(short columns, short rows) {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  SetConsoleScreenBufferSize(out, COORD{columns, rows});
  SMALL_RECT window{0, 0, static_cast<SHORT>(columns - 1), static_cast<SHORT>(rows - 1)};
  SetConsoleWindowInfo(out, TRUE, &window);
}

void ClearScreen() {
  // Through the command runner rather than system(): its job ends the
  // cmd.exe with the installer, also one killed as the cmd.exe starts.
  (void)RunCommandLine("cls", {}, std::chrono::minutes(1));  // a screen left as it was is no failure
}

// The key is read here rather than by "pause>nul": a cmd.exe started for it
// would outlive an installer that is killed at the last prompt.  As pause
// does, it takes one typed character and shows nothing; a key pressed while
// the operation ran does not count.
void WaitForKey() {
  std::wcout.flush();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (!GetConsoleMode(in, &mode)) {
    // Input from a pipe or a file: one byte is the key.
    char key;
    DWORD read = 0;
    (void)ReadFile(in, &key, 1, &read, nullptr);  // at the end of input there is nothing to wait for
    return;
  }
  FlushConsoleInputBuffer(in);
  SetConsoleMode(in, mode & ~static_cast<DWORD>(ENABLE_LINE_INPUT | ENABLE_ECHO_INPUT));
  wchar_t key;
  DWORD read = 0;
  (void)ReadConsoleW(in, &key, 1, &read, nullptr);  // a failed read ends the wait as a key would
  SetConsoleMode(in, mode);
}

void SleepMilliseconds(unsigned milliseconds) {
  std::wcout.flush();
  Sleep(milliseconds);
}

void DiscardPendingInput() {
  std::cin.clear();
  std::cin.sync();
}

}  // namespace platform
