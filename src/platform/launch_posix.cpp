#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "platform/launch.h"
#include "platform/terminal_commands.h"

namespace fs = std::filesystem;

namespace platform {
namespace {

// Set by the program for the copy of itself that it starts in a terminal
// emulator, holding the number of the pipe through which that copy says it
// started.  Read only for that, and to keep the copy from starting yet
// another one: an emulator that gives it no terminal after all must not
// open window after window.
const char kReopenedMarker[] = "ORVEL_INSTALLER_REOPENED";

std::optional<fs::path> OwnProgram() {
  std::error_code error;
  fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return program;
}

bool HoldsAny(const fs::path& folder, const std::vector<fs::path>& names) {
  for (const fs::path& name : names) {
    std::error_code error;
    if (fs::exists(folder / name, error)) return true;
  }
  return false;
}

// A terminal, a pipe or a file: someone (or something) can answer the menu.
// /dev/null or a closed input is what a file manager gives its programs.
bool InputCanAnswer() {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return isatty(STDIN_FILENO) == 1 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || S_ISREG(st.st_mode);
}

// Without a display no terminal emulator can open a window, and it would end
// with a complaint of its own instead of ours.
bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

// The file that x-terminal-emulator leads to through its links (Debian's
// alternatives), found on the PATH as starting it would find it; empty when
// it is not there.
std::string DesktopChoice() {
  const char* path = std::getenv("PATH");
  std::string folders = path ? path : "";
  std::size_t start = 0;
  while (start <= folders.size()) {
    std::size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const fs::path candidate = fs::path(folders.substr(start, end - start)) / "x-terminal-emulator";
    start = end + 1;
    if (candidate.parent_path().empty() || access(candidate.c_str(), X_OK) != 0) continue;
    std::error_code error;
    const fs::path target = fs::canonical(candidate, error);
    return error ? std::string() : target.filename().string();
  }
  return std::string();
}

// Starts `command` with the marker naming `startedFd`, the write end of a
// pipe that the copy in the terminal writes one byte into when it starts.
// Returns how the emulator ended: its wait status, or -1 when it could not
// be waited for.
int RunEmulator(const std::vector<std::string>& command, int startedFd) {
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    fcntl(startedFd, F_SETFD, 0);  // the copy inherits it through the emulator
    setenv(kReopenedMarker, std::to_string(startedFd).c_str(), 1);
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);  // this one cannot start
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return status;
}

// Runs `program` in a new terminal window of `size`, trying the usual
// emulators in turn, and returns how the run ended there (an exit code);
// empty when none of them could open one.  The desktop's own choice comes
// first; konsole is the Steam Deck's.
//
// An emulator may exist and still fail (no display it can reach, a broken
// installation) and end before the program ever ran: the copy in the
// terminal says that it started through a pipe, so that such a failure is
// told from a run that ended with an error of its own.  An emulator that
// hands the window to a server of its own (gnome-terminal) closes the pipe
// and ends with 0 at once: that is a window opened.
std::optional<int> RunInTerminalEmulator(const std::string& program, TerminalSize size) {
  std::error_code error;
  const std::string folder = fs::current_path(error).string();
  for (const std::vector<std::string>& command : TerminalCommands(program, folder, size, DesktopChoice())) {
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) return std::nullopt;
    const int status = RunEmulator(command, started[1]);
    close(started[1]);
    char byte;
    const bool ran = fcntl(started[0], F_SETFL, O_NONBLOCK) == 0 && read(started[0], &byte, 1) == 1;
    close(started[0]);
    if (status == -1) continue;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (ran || code == 0) return code;
  }
  return std::nullopt;
}

// In the copy that a terminal emulator runs: tells the copy that started it
// that a terminal opened.  Only a pipe is written to, whatever the marker
// holds.
void SayStarted(const char* marker) {
  char* end = nullptr;
  const long fd = std::strtol(marker, &end, 10);
  struct stat st {};
  if (end == marker || *end != '\0' || fd < 3 || fd > 1 << 20) return;
  if (fstat(static_cast<int>(fd), &st) != 0 || !S_ISFIFO(st.st_mode)) return;
  (void)!write(static_cast<int>(fd), "1", 1);
  close(static_cast<int>(fd));
}

// The program's path as a player can paste it into a shell: as it is when
// no character of it means anything to a shell, else in single quotes.
std::string ShellQuoted(const std::string& path) {
  const char kPlain[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_@%+=:,./-";
  if (!path.empty() && path.find_first_not_of(kPlain) == std::string::npos) return path;
  std::string quoted = "'";
  for (char c : path) quoted += c == '\'' ? std::string("'\"'\"'") : std::string(1, c);
  return quoted + "'";
}

// Shows `body` under `summary` through the first of the desktop's
// notification tools that is installed and works.  A tool that is still
// running after a few seconds (a popup that stays while it is shown) has
// shown it, and is left to end by itself.  What the tools say themselves
// goes nowhere: standard error is for the program's own message.
void Notify(const std::string& summary, const std::string& body) {
  for (const std::vector<std::string>& command : NotificationCommands(summary, body)) {
    const pid_t child = fork();
    if (child < 0) return;
    if (child == 0) {
      const int nowhere = open("/dev/null", O_RDWR);
      if (nowhere >= 0) {
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) dup2(nowhere, fd);
      }
      std::vector<char*> argv;
      for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);  // not installed
    }
    int status = 0;
    pid_t ended = 0;
    for (int tenth = 0; tenth < 50 && ended == 0; ++tenth) {
      ended = waitpid(child, &status, WNOHANG);
      if (ended == 0) usleep(100 * 1000);
      if (ended < 0 && errno == EINTR) ended = 0;
    }
    if (ended == 0) return;
    if (ended == child && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
  }
}

void SayTerminalNeeded(const std::string& program) {
  const std::string text =
      "汉化包安装程序需要在终端窗口中运行，但未能打开终端。请打开一个终端，在其中运行：\n  " + program +
      "\nThe installer needs a terminal window and could not open one. Open a terminal "
      "and run:\n  " +
      program + "\n";
  // Started from a file manager, no one reads standard error: the desktop
  // shows the same words where the player looks.
  if (HasDisplay())
    Notify("汉化包安装程序需要终端 / The installer needs a terminal", text.substr(0, text.size() - 1));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n <= 0) break;  // no one to tell: standard error is closed or full
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

void EnterGameFolder(const std::vector<fs::path>& gameFolders) {
  if (HoldsAny(fs::path("."), gameFolders)) return;
  const std::optional<fs::path> program = OwnProgram();
  if (!program) return;
  const fs::path own = program->parent_path();
  // A folder that cannot be entered leaves the run where it was started,
  // where it reports the missing game files as it always has.
  if (HoldsAny(own, gameFolders)) (void)!chdir(own.c_str());
}

bool EnsurePlayerCanAnswer(TerminalSize size) {
  const char* marker = std::getenv(kReopenedMarker);
  const bool reopened = marker != nullptr;
  if (reopened) SayStarted(marker);
  // The archiver and whatever else this run starts are no reopened copies.
  unsetenv(kReopenedMarker);
  if (InputCanAnswer()) return true;

  const std::optional<fs::path> program = OwnProgram();
  if (!reopened && program && HasDisplay()) {
    // Nothing has been printed or started yet: the run in the terminal is
    // the whole run, and its end is this one's.
    if (const std::optional<int> code = RunInTerminalEmulator(program->string(), size)) std::exit(*code);
  }
  SayTerminalNeeded(ShellQuoted(program ? program->string() : std::string("./orvel-installer")));
  return false;
}

}  // namespace platform
