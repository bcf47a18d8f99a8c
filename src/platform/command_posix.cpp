#include "platform/command_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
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

// While a command runs, the installer is the reaper of what its guard and
// the command's shell leave behind (PR_SET_CHILD_SUBREAPER): an orphan of
// the command becomes the installer's child, not init's, and its end can be
// waited for here whatever the system's init does with zombies.  The
// setting is the installer's own again afterwards.
class OrphansAdopted {
 public:
  OrphansAdopted() {
    prctl(PR_GET_CHILD_SUBREAPER, &saved_, 0, 0, 0);
    prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  }
  ~OrphansAdopted() { prctl(PR_SET_CHILD_SUBREAPER, saved_, 0, 0, 0); }
  OrphansAdopted(const OrphansAdopted&) = delete;
  OrphansAdopted& operator=(const OrphansAdopted&) = delete;

 private:
  int saved_ = 0;
};

// A command's processes must end with the installer, however it ends: a
// SIGKILL leaves it no last word, and an archiver left running would go on
// rewriting package.nw under the next run's repair.  So a run is started
// under a guard, a child of the installer that stays in its own session, in
// which the command's interpreter leads a process group.  The installer
// holds the only write end of a pipe (the lifeline); the guard waits both
// for the interpreter and for the lifeline's end of file, which comes from
// the kernel when the installer is gone, whatever ended it.  Then the guard
// kills the command's whole group.  A parent-death signal would not do: the
// shell forks for the archiver, and the archiver does not inherit it.
//
// The guard may be ended alone too (a task manager's "end" of every process
// it takes for the installer's), and then nothing else would end the
// command: the shell tells the installer its group before it runs anything,
// and the installer ends that group itself whenever the guard ends without
// having reported the command's end.  Whatever the guard's end, a run
// returns only once no process of its group is left, so that the installer
// never judges, nor cleans up after, a command that still runs.
//
// The session of its own also keeps the command off the player's terminal:
// it has no controlling terminal, so it cannot open /dev/tty to ask
// anything, the terminal's Ctrl-C reaches only the installer (which notes it
// and ends the command itself), and no job control stops it for writing.
// Its standard input is the null device, so a prompt reads end of file at
// once instead of waiting for the player's keys.

/// What the guard and the shell send back to the installer on the report
/// pipe before the command runs; the pipe's end of file comes once the
/// shell has been executed.  Each message is written whole in one write
/// (far below PIPE_BUF), so those of the two writers never mix.
struct StartReport {
  enum Kind : int {
    GROUP,   ///< `value` is the process group the shell leads
    FAILED,  ///< a step before the shell's execution failed: `value` is its errno
  };
  Kind kind;
  int value;
};

/// The bytes of the installer's own command line, as the kernel shows them
/// in /proc/PID/cmdline (what ps -f, htop and pkill -f read).
struct ArgumentArea {
  char* start = nullptr;
  std::size_t size = 0;
};

// Between fork and exec, in a program with threads (the music's), only
// async-signal-safe calls: everything else is made before the fork.
struct ShellStart {
  char* const* argv;
  const char* folder;  // nullptr: ours
  int report;          // the write end of the report pipe
  ArgumentArea arguments;
};

void Send(int fd, StartReport::Kind kind, int value) {
  const StartReport report{kind, value};
  (void)!write(fd, &report, sizeof report);
}

[[noreturn]] void Report(int fd, int error) {
  Send(fd, StartReport::FAILED, error);
  _exit(127);
}

[[noreturn]] void ExecShell(const ShellStart& start) {
  setpgid(0, 0);
  // Told by the shell itself, not by the guard: a guard killed just after
  // its fork could tell nothing, while the shell, once it runs, always does.
  Send(start.report, StartReport::GROUP, getpid());
  // Both interrupts as the shell expects them (the installer may have been
  // started with them ignored), and nothing blocked.
  signal(SIGINT, SIG_DFL);
  signal(SIGQUIT, SIG_DFL);
  signal(SIGCHLD, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  // A command that cannot be given its folder must not run in ours.
  if (start.folder && chdir(start.folder) != 0) Report(start.report, errno);
  const int null = open("/dev/null", O_RDONLY);
  if (null < 0 || dup2(null, STDIN_FILENO) < 0) Report(start.report, errno);
  if (null != STDIN_FILENO) close(null);
  execve("/bin/sh", start.argv, environ);
  Report(start.report, errno);
}

void NoteChild(int) {}

constexpr char kGuardName[] = "orvel-guard";

// A player who ends every process of the installer's name in a task manager
// must not end the guard alone, so the guard is named apart, in both places
// a task manager may take a name from: the process name (comm: ps, top,
// pkill, killall) and the command line (ps -f, htop, pkill -f).  The guard
// is a fork without an exec, so its command line is still the installer's
// until it is overwritten; that is done in the guard's own copy of those
// bytes (the fork copies them on the write), which leaves the installer's
// as they are.  An exec of a guard program instead would need a second way
// into the installer (an argument or a marker read at its start) and the
// line, the folder and both pipes carried across it, for nothing more.
void TakeGuardName(const ArgumentArea& arguments) {
  prctl(PR_SET_NAME, kGuardName, 0, 0, 0);
  for (std::size_t i = 0; i < arguments.size; ++i)
    arguments.start[i] = i + 1 < arguments.size && i < sizeof kGuardName ? kGuardName[i] : '\0';
}

// The guard: starts the shell, then waits for it or for the installer's end.
// Ends as the shell ended (a signal as 128 and its number, as a shell
// reports it), after killing whatever the command left in its group.
[[noreturn]] void Guard(const ShellStart& start, int lifeline) {
  setsid();
  TakeGuardName(start.arguments);
  sigset_t childOnly, waiting;
  sigemptyset(&childOnly);
  sigaddset(&childOnly, SIGCHLD);
  sigprocmask(SIG_BLOCK, &childOnly, &waiting);
  sigdelset(&waiting, SIGCHLD);
  struct sigaction note {};
  note.sa_handler = NoteChild;
  sigaction(SIGCHLD, &note, nullptr);
  const pid_t shell = fork();
  if (shell == 0) ExecShell(start);
  if (shell < 0) Report(start.report, errno);
  close(start.report);
  for (;;) {
    int status = 0;
    if (waitpid(shell, &status, WNOHANG) == shell) {
      kill(-shell, SIGKILL);
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    pollfd installer{lifeline, POLLIN, 0};
    // SIGCHLD is let through only while waiting here, so that a shell that
    // ends between the waitpid and this wait is not missed.
    if (ppoll(&installer, 1, nullptr, &waiting) > 0) {
      kill(-shell, SIGKILL);
      _exit(127);
    }
  }
}

// The whole of a small file, or nothing when it cannot be read.  Not an
// ifstream: its buffer throws on a failed read, and a process that ends
// after its stat file was opened fails the read (ESRCH).
std::optional<std::string> ReadSmallFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text;
  char chunk[512];
  ssize_t got;
  while ((got = read(fd, chunk, sizeof chunk)) != 0) {
    if (got > 0) {
      text.append(chunk, static_cast<std::size_t>(got));
    } else if (errno != EINTR) {
      break;
    }
  }
  close(fd);
  if (got != 0) return std::nullopt;
  return text;
}

// Where the kernel keeps the installer's command line: fields 48 and 49 of
// /proc/self/stat (arg_start, arg_end).  Nothing where they cannot be read:
// the guard then keeps the installer's command line, and its name alone
// tells it apart.
ArgumentArea OwnArgumentArea() {
  const std::optional<std::string> text = ReadSmallFile("/proc/self/stat");
  if (!text) return {};
  const std::size_t close = text->rfind(')');
  if (close == std::string::npos) return {};
  // The fields after the name begin with the third.
  std::istringstream fields(text->substr(close + 1));
  std::string field;
  for (int number = 3; number < 48 && fields >> field; ++number) {
  }
  std::uintptr_t start = 0, end = 0;
  if (!(fields >> start >> end) || end <= start) return {};
  return {reinterpret_cast<char*>(start), end - start};
}

// Ends whatever is left of the command's process group and waits until no
// process of it remains.  Returns the shell's wait status where the shell
// was the installer's to reap (its guard was gone before it).
//
// What a killed guard or shell leaves comes to the installer, which adopts
// orphans while a command runs (see OrphansAdopted), so each member of the
// group ends up reaped here or by its parent in the group, and the group's
// number is free of zombies as soon as its last process has died.  There is
// no bound: a process that SIGKILL has reached ends as soon as it leaves the
// kernel, and a bound would let the run be judged while it still writes.
std::optional<int> EndGroup(pid_t group) {
  std::optional<int> shell;
  // kill(0) or kill(-1) would reach far more than the command.
  if (group <= 1) return shell;
  std::chrono::milliseconds pause(1);
  for (;;) {
    int status = 0;
    pid_t done;
    while ((done = waitpid(-group, &status, WNOHANG)) > 0) {
      if (done == group) shell = status;
    }
    // The zombies are reaped first: a group of none but them is free, and
    // only a live group is signalled (its number cannot be another's then).
    // EPERM: what is left is not the installer's to end (a set-user-ID
    // program the command ran), and it cannot be waited for either.
    if (kill(-group, 0) != 0) return shell;
    kill(-group, SIGKILL);
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(20));
  }
}

/// One whole message from the report pipe; false at its end of file.
bool ReadStartReport(int fd, StartReport& report) {
  char* into = reinterpret_cast<char*>(&report);
  std::size_t got = 0;
  while (got < sizeof report) {
    const ssize_t part = read(fd, into + got, sizeof report - got);
    if (part > 0) {
      got += static_cast<std::size_t>(part);
    } else if (part == 0 || errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Starts `line` under a guard in `folder` (empty: ours).  Returns the guard,
// or -1 with `error` set.  `lifeline` receives the write end whose closing
// ends the command, `group` the process group that the command's shell
// leads (0 where no shell ran).
pid_t StartGuardedShell(const std::string& line, const std::filesystem::path& folder, int& lifeline,
                        pid_t& group, int& error) {
  char shell[] = "sh";
  char option[] = "-c";
  std::string command = line;
  char* argv[] = {shell, option, command.data(), nullptr};
  const std::string directory = folder.string();
  // Found once: it stays where the kernel put it for the program's life.
  static const ArgumentArea kOwnArguments = OwnArgumentArea();
  int life[2], report[2];
  if (pipe2(life, O_CLOEXEC) != 0) {
    error = errno;
    return -1;
  }
  if (pipe2(report, O_CLOEXEC) != 0) {
    error = errno;
    close(life[0]);
    close(life[1]);
    return -1;
  }
  const ShellStart start{argv, folder.empty() ? nullptr : directory.c_str(), report[1], kOwnArguments};
  const pid_t guard = fork();
  if (guard == 0) {
    close(life[1]);
    close(report[0]);
    Guard(start, life[0]);
  }
  error = guard < 0 ? errno : 0;
  close(life[0]);
  close(report[1]);
  group = 0;
  StartReport message{};
  while (ReadStartReport(report[0], message)) {
    if (message.kind == StartReport::GROUP) group = message.value;
    if (message.kind == StartReport::FAILED) error = message.value;
  }
  close(report[0]);
  if (guard > 0 && error != 0) {
    while (waitpid(guard, nullptr, 0) < 0 && errno == EINTR) {
    }
    EndGroup(group);
  }
  if (error != 0) {
    close(life[1]);
    return -1;
  }
  lifeline = life[1];
  return guard;
}

}  // namespace

std::multimap<pid_t, pid_t> ChildrenByParent(const std::filesystem::path& proc) {
  std::multimap<pid_t, pid_t> children;
  DIR* folder = opendir(proc.c_str());
  if (!folder) return children;
  while (const dirent* entry = readdir(folder)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (pid <= 0) continue;
    const std::optional<std::string> text = ReadSmallFile(proc.string() + "/" + entry->d_name + "/stat");
    if (!text) continue;
    // "pid (name) state ppid ...": the name may hold blanks and parentheses.
    const std::size_t close = text->rfind(')');
    if (close == std::string::npos || close + 4 >= text->size()) continue;
    children.emplace(static_cast<pid_t>(std::atoi(text->c_str() + close + 4)), pid);
  }
  closedir(folder);
  return children;
}

namespace {

void CollectTree(pid_t root, const std::multimap<pid_t, pid_t>& children, std::vector<pid_t>& tree) {
  tree.push_back(root);
  const auto range = children.equal_range(root);
  for (auto it = range.first; it != range.second; ++it) CollectTree(it->second, children, tree);
}

// Kills `root` (the guard) and everything below it.  The shell does not
// hand its place to the last command of the line (dash forks for it), so
// the archiver is the shell's child, not the shell.  Each process is stopped first so that
// none can start another or lose its place in the tree (a killed parent's
// children would move to init), then all are killed.
void KillTree(pid_t root) {
  std::set<pid_t> stopped;
  for (bool grew = true; grew;) {
    grew = false;
    std::vector<pid_t> tree;
    CollectTree(root, ChildrenByParent("/proc"), tree);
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

// How the command ended, once its guard `pid` has: the guard's own report,
// or, where something else ended the guard, what is known of the shell of
// the command's `group` once that group is ended.
CommandResult GuardEnded(int status, pid_t group) {
  if (WIFEXITED(status)) return Ended(status);
  const std::optional<int> shell = EndGroup(group);
  // The shell's own end where it was the installer's to reap (it may have
  // finished before the guard was killed); else the guard's killer ended
  // the command too, by way of the installer.
  return shell ? Ended(*shell) : CommandResult{CommandResult::INTERRUPTED, WTERMSIG(status)};
}

// Waits for the guard `pid` of the command's `group` until `bound` has
// passed; kills its tree after that.
CommandResult WaitWithin(pid_t pid, pid_t group, std::chrono::milliseconds bound) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + bound;
  std::chrono::milliseconds pause(1);
  for (;;) {
    int status = 0;
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return GuardEnded(status, group);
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
  OrphansAdopted adopted;
  int error = 0;
  int lifeline = -1;
  pid_t group = 0;
  const pid_t pid = StartGuardedShell(line, folder, lifeline, group, error);
  if (pid < 0) return {CommandResult::NOT_STARTED, error};
  const CommandResult result = WaitWithin(pid, group, bound);
  // Neither the guard's kill of the group nor the installer's own (a
  // Ctrl-C, the bound) waits for its processes to end: nothing of the
  // command may run once its result is out.
  EndGroup(group);
  close(lifeline);
  return result;
}

}  // namespace platform
