#include <dirent.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/command.h"

extern char** environ;

namespace platform {

const wchar_t kProgramFileSuffix[] = L"";

// The working folder is not on PATH here.
std::string WorkingFolderProgram(const std::string& name) { return "./" + name; }
std::string WorkingFolderArgument(const std::string& path) { return "./" + path; }
// Escaped, so that the program expands it itself, as it does on Windows:
// the shell's glob would leave out names that begin with a dot.
std::string EveryEntryArgument(const std::string& folder) { return "./" + folder + "/\\*"; }
// The shell runs "./name" relative to its working folder, however deep.
std::size_t LongestWorkingFolder(const std::string&) { return SIZE_MAX; }
const char kNullDevice[] = "/dev/null";

std::string NarrowCommandPath(const std::filesystem::path& path) { return path.u8string(); }

namespace {

// Set by a Ctrl-C or Ctrl-\ while a command runs.
volatile sig_atomic_t interruptedBy = 0;

void NoteInterrupt(int signal) { interruptedBy = signal; }

// While a command runs, a Ctrl-C or Ctrl-\ typed on the terminal reaches the
// whole foreground process group: the command takes it, and the installer
// notes it instead of ending, so that it can end the command (also one that
// is stopped and would not act on it) and clean up after it.
class InterruptsNoted {
 public:
  InterruptsNoted() {
    interruptedBy = 0;
    struct sigaction note {};
    note.sa_handler = NoteInterrupt;
    sigemptyset(&note.sa_mask);
    sigaction(SIGINT, &note, &savedInterrupt_);
    sigaction(SIGQUIT, &note, &savedQuit_);
  }
  ~InterruptsNoted() {
    sigaction(SIGINT, &savedInterrupt_, nullptr);
    sigaction(SIGQUIT, &savedQuit_, nullptr);
  }
  InterruptsNoted(const InterruptsNoted&) = delete;
  InterruptsNoted& operator=(const InterruptsNoted&) = delete;

 private:
  struct sigaction savedInterrupt_ {};
  struct sigaction savedQuit_ {};
};

// Starts /bin/sh -c line in `folder` (empty: ours) and in the installer's
// own process group, so that the terminal's signals reach it, with the
// default action for both interrupts.  Returns the child, or -1 with `error`
// set.
pid_t StartShell(const std::string& line, const std::filesystem::path& folder, int& error) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char shell[] = "sh";
  char option[] = "-c";
  std::string command = line;
  char* argv[] = {shell, option, command.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that cannot be given its folder must not run in ours.
  error = folder.empty() ? 0 : posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  if (error == 0) error = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return error == 0 ? pid : -1;
}

// Every process's parent, from /proc; empty where there is no /proc.
std::multimap<pid_t, pid_t> ChildrenByParent() {
  std::multimap<pid_t, pid_t> children;
  DIR* proc = opendir("/proc");
  if (!proc) return children;
  while (const dirent* entry = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 4 >= text.size()) continue;
    children.emplace(static_cast<pid_t>(std::atoi(text.c_str() + close + 4)), pid);
  }
  closedir(proc);
  return children;
}

void CollectTree(pid_t root, const std::multimap<pid_t, pid_t>& children, std::vector<pid_t>& tree) {
  tree.push_back(root);
  const auto range = children.equal_range(root);
  for (auto it = range.first; it != range.second; ++it) CollectTree(it->second, children, tree);
}

// Kills `root` and everything below it.  The shell does not hand its place
// to the last command of the line (dash forks for it), so the archiver is
// the shell's child, not the shell.  Each process is stopped first so that
// none can start another or lose its place in the tree (a killed parent's
// children would move to init), then all are killed.
void KillTree(pid_t root) {
  std::set<pid_t> stopped;
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<pid_t> tree;
    CollectTree(root, ChildrenByParent(), tree);
    for (pid_t pid : tree) {
      if (stopped.insert(pid).second) {
        kill(pid, SIGSTOP);
        grew = true;
      }
    }
  }
  for (pid_t pid : stopped) kill(pid, SIGKILL);
}

// The shell reports a command that a signal ended as 128 and the signal's
// number (the archiver's own codes stay below that, 255 aside, its answer to
// a Ctrl-C, which the note of the interrupt tells apart).
constexpr int kShellSignalBase = 128;

CommandResult Ended(int status) {
  if (WIFSIGNALED(status)) return {CommandResult::INTERRUPTED, WTERMSIG(status)};
  const int code = WEXITSTATUS(status);
  if (interruptedBy != 0) return {CommandResult::INTERRUPTED, interruptedBy};
  if (code > kShellSignalBase && code < kShellSignalBase + 65)
    return {CommandResult::INTERRUPTED, code - kShellSignalBase};
  return {CommandResult::EXITED, code};
}

// Waits for `pid` until `bound` has passed; kills its tree after that.
CommandResult WaitWithin(pid_t pid, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + bound;
  std::chrono::milliseconds pause(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return Ended(status);
    if (done < 0 && errno != EINTR) return {CommandResult::NOT_STARTED, errno};
    if (interruptedBy != 0) {
      // Stopped or not, what is left of the command goes now.
      KillTree(pid);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return {CommandResult::INTERRUPTED, interruptedBy};
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      KillTree(pid);
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return {CommandResult::TIMED_OUT, 0};
    }
    // Short sleeps at first, so that a quick run is not held up.
    std::this_thread::sleep_for(
        std::min<Clock::duration>(pause, std::chrono::duration_cast<Clock::duration>(deadline - now)));
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

}  // namespace

CommandResult RunCommandLine(const std::string& line, const std::filesystem::path& folder,
                             std::chrono::milliseconds bound) {
  std::wcout.flush();
  InterruptsNoted interrupts;
  int error = 0;
  const pid_t pid = StartShell(line, folder, error);
  if (pid < 0) return {CommandResult::NOT_STARTED, error};
  return WaitWithin(pid, bound);
}

}  // namespace platform
