#include "platform/command.h"

#include <gtest/gtest.h>

#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <map>

#include "platform/command_posix.h"
#endif

#include "testing/test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::CommandResult;
using platform::RunCommandLine;

TEST(RunCommandLineTest, ReturnsTheExitStatus) {
  testing_support::ScopedTempDir dir;
  const CommandResult good = RunCommandLine("exit 0", dir.Path(), 60s);
  EXPECT_TRUE(good.Succeeded());
  const CommandResult bad = RunCommandLine("exit 3", dir.Path(), 60s);
  EXPECT_EQ(bad.ending, CommandResult::EXITED);
  EXPECT_EQ(bad.status, 3);
  EXPECT_FALSE(bad.Succeeded());
}

// The line's relative names are taken in the folder it is given, and the
// installer's own working folder stays where it was.
TEST(RunCommandLineTest, RunsInTheGivenFolder) {
  testing_support::ScopedTempDir dir;
  const fs::path before = fs::current_path();
  fs::create_directory(dir.Path() / "game");
  testing_support::WriteFile(dir.Path() / "game" / "in", "here");
#ifdef _WIN32
  const char line[] = "copy in out>nul";
#else
  const char line[] = "cp in out";
#endif
  EXPECT_TRUE(RunCommandLine(line, dir.Path() / "game", 60s).Succeeded());
  EXPECT_EQ(testing_support::ReadFile(dir.Path() / "game" / "out"), "here");
  EXPECT_EQ(fs::current_path(), before);
}

// A folder that cannot be entered (missing, or a file) starts nothing: run
// in the installer's own folder instead, the archiver's relative names
// would reach other files.
TEST(RunCommandLineTest, AFolderThatCannotBeEnteredStartsNothing) {
  testing_support::ScopedTempDir dir;
  testing_support::WriteFile(dir.Path() / "a-file", "");
  for (const char* name : {"missing", "a-file"}) {
    SCOPED_TRACE(name);
    const CommandResult result = RunCommandLine("exit 0", dir.Path() / name, 60s);
    EXPECT_EQ(result.ending, CommandResult::NOT_STARTED);
    EXPECT_FALSE(result.Succeeded());
  }
}

// A command that never ends is stopped at the bound together with what it
// started: the command below runs a second interpreter that keeps writing,
// and the writing stops with the run.
TEST(RunCommandLineTest, StopsTheWholeTreeAtTheBound) {
  testing_support::ScopedTempDir dir;
#ifdef _WIN32
  testing_support::WriteFile(dir.Path() / "hang.bat",
                             "@echo off\r\n:again\r\necho x>>trace\r\ngoto again\r\n");
  const char line[] = "cmd /c hang.bat>nul 2>>log";
  // Starting cmd.exe twice takes seconds where Wine runs under CPU emulation
  // on a busy machine: the bound must leave it time to start writing.
  const auto bound = 10s;
#else
  testing_support::WriteFile(dir.Path() / "hang",
                             "#!/bin/sh\nwhile :; do echo x >>trace; sleep 0.05; done\n");
  fs::permissions(dir.Path() / "hang", fs::perms::owner_all);
  const char line[] = "./hang>/dev/null 2>>log";
  const auto bound = 1500ms;
#endif
  const CommandResult result = RunCommandLine(line, dir.Path(), bound);
  EXPECT_EQ(result.ending, CommandResult::TIMED_OUT);
  const fs::path trace = dir.Path() / "trace";
  ASSERT_TRUE(fs::exists(trace));  // it did run
  const auto size = fs::file_size(trace);
  std::this_thread::sleep_for(600ms);
  EXPECT_EQ(fs::file_size(trace), size);
}

// The command never reads the player's console: a line that would wait for
// an answer reads end of file at once, while the installer's own input (a
// pipe here, that nobody writes to) stays open.
TEST(RunCommandLineTest, ACommandReadsNoInput) {
  testing_support::ScopedTempDir dir;
#ifdef _WIN32
  HANDLE read = nullptr, write = nullptr;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  ASSERT_TRUE(CreatePipe(&read, &write, &inherited, 0));
  const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, read);
  // set /p gives up at the end of its input (Wine's cmd.exe with status 0).
  const CommandResult result = RunCommandLine("set /p answer=", dir.Path(), 20s);
  SetStdHandle(STD_INPUT_HANDLE, saved);
  CloseHandle(read);
  CloseHandle(write);
#else
  int waiting[2];
  ASSERT_EQ(pipe(waiting), 0);
  const int saved = dup(STDIN_FILENO);
  dup2(waiting[0], STDIN_FILENO);
  // read fails at the end of its input, and /dev/tty cannot be opened
  // without a controlling terminal.
  const CommandResult answered = RunCommandLine("read answer", dir.Path(), 20s);
  const CommandResult terminal = RunCommandLine("exec 2>/dev/null 3</dev/tty", dir.Path(), 20s);
  dup2(saved, STDIN_FILENO);
  close(saved);
  close(waiting[0]);
  close(waiting[1]);
  EXPECT_EQ(terminal.ending, CommandResult::EXITED);
  EXPECT_NE(terminal.status, 0);
  const CommandResult& result = answered;
  EXPECT_NE(result.status, 0);
#endif
  EXPECT_EQ(result.ending, CommandResult::EXITED);
}

#ifndef _WIN32
// A Ctrl-C while the command runs, or a signal that ends the command, is an
// interruption, never an exit status to be judged; a Ctrl-C also ends a
// command that is stopped and would not act on it for as long as it stays
// stopped (the bound here is an hour).  The caller itself lives on.
TEST(RunCommandLineTest, InterruptionsAreToldApart) {
  testing_support::ScopedTempDir dir;
  const struct {
    const char* line;
    bool ctrlC;
  } cases[] = {
      {"kill -STOP $$; exit 0", true},
      {"sleep 60", true},
      // The shell reports the killed command ("Killed") on its standard
      // error, which the line sends away: the report is expected here, not a
      // fault for whoever reads the test output.
      {"sh -c 'kill -KILL $$' 2>/dev/null", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::thread typist;
    if (c.ctrlC)
      typist = std::thread([] {
        std::this_thread::sleep_for(300ms);
        kill(getpid(), SIGINT);
      });
    const CommandResult result = RunCommandLine(c.line, dir.Path(), 60min);
    if (typist.joinable()) typist.join();
    EXPECT_EQ(result.ending, CommandResult::INTERRUPTED);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.status, c.ctrlC ? SIGINT : SIGKILL);
  }
}

// Whatever ends the installer ends the command with every process it
// started: here a forked copy of the test stands for the installer, the
// command runs a second shell that keeps writing, and the copy is killed
// (it gets no chance to clean up under SIGKILL, nor does it try to under
// SIGTERM): the writing stops with it.
TEST(RunCommandLineTest, TheCommandEndsWithTheInstaller) {
  for (const int signal : {SIGKILL, SIGTERM}) {
    SCOPED_TRACE(signal);
    testing_support::ScopedTempDir dir;
    testing_support::WriteFile(dir.Path() / "hang",
                               "#!/bin/sh\nwhile :; do echo x >>trace; sleep 0.05; done\n");
    fs::permissions(dir.Path() / "hang", fs::perms::owner_all);
    const pid_t installer = fork();
    ASSERT_GE(installer, 0);
    if (installer == 0) {
      ::signal(SIGTERM, SIG_DFL);
      RunCommandLine("./hang>/dev/null 2>>log", dir.Path(), 60min);
      _exit(0);
    }
    const fs::path trace = dir.Path() / "trace";
    for (int i = 0; i < 200 && !fs::exists(trace); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(trace));  // it did run
    kill(installer, signal);
    int status = 0;
    ASSERT_EQ(waitpid(installer, &status, 0), installer);
    EXPECT_TRUE(WIFSIGNALED(status));
    std::this_thread::sleep_for(200ms);  // what the guard needs to act
    const auto size = fs::file_size(trace);
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(fs::file_size(trace), size);
  }
}

// The one child of this process that a test's run has: its guard.  0 when
// there is none.
pid_t OnlyChild(pid_t parent) {
  const std::multimap<pid_t, pid_t> children = platform::ChildrenByParent("/proc");
  return children.count(parent) == 1 ? children.find(parent)->second : 0;
}

// The first word of a process's command line, as ps -f and htop show it.
std::string CommandName(pid_t pid) {
  const std::string line = testing_support::ReadFile("/proc/" + std::to_string(pid) + "/cmdline");
  return line.substr(0, line.find('\0'));
}

// A player may end the guard alone, as a task manager's "end" does (SIGTERM,
// then SIGKILL), and the command must not live on unjudged: the run returns
// only once no process of the command's group is left, and says that the
// command was ended.  The commands: a loop that keeps writing, and a stopped
// shell.  The kernel itself hangs up a group that its guard's end leaves
// with a stopped process (SIGHUP, then SIGCONT), so that shell ignores the
// hang-up and stops again: only the installer's kill ends it.  The guard
// does not go by the installer's name, so that ending the installer's
// processes does not reach it: a task manager sees another name and another
// command line.
TEST(RunCommandLineTest, ACommandEndsBeforeTheRunWhoseGuardWasKilled) {
  const struct {
    const char* line;
    int signal;
  } cases[] = {
      {"(while :; do echo x >>trace; sleep 0.05; done) & echo >ready; wait", SIGKILL},
      {"trap '' HUP; echo >ready; while :; do kill -STOP $$; done", SIGTERM},
      {"trap '' HUP; echo >ready; while :; do kill -STOP $$; done", SIGKILL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    SCOPED_TRACE(c.signal);
    testing_support::ScopedTempDir dir;
    std::atomic<pid_t> group{0};
    std::string name, commandName;
    std::thread taskManager([&] {
      for (int i = 0; i < 400 && !fs::exists(dir.Path() / "ready"); ++i) std::this_thread::sleep_for(25ms);
      const pid_t guard = OnlyChild(getpid());
      if (guard == 0) return;  // the run then ends at its bound
      name = testing_support::ReadFile("/proc/" + std::to_string(guard) + "/comm");
      commandName = CommandName(guard);
      group = OnlyChild(guard);  // the shell, which leads the group
      kill(guard, c.signal);
    });
    const CommandResult result = RunCommandLine(c.line, dir.Path(), 20s);
    const bool left = group > 0 && kill(-group, 0) == 0;
    taskManager.join();
    if (left) {
      // Not to leave them running, nor their zombies to the next case.
      kill(-group, SIGKILL);
      while (waitpid(-group, nullptr, 0) > 0) {
      }
    }
    ASSERT_GT(group, 0) << "the run's guard and its shell were not found";
    EXPECT_FALSE(left) << "the run returned while its command still ran";
    EXPECT_EQ(result.ending, CommandResult::INTERRUPTED);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(name, "orvel-guard\n");
    EXPECT_EQ(commandName, "orvel-guard");
  }
}

// The process table is read while processes come and go: one that ends
// between the opening of its stat file and the reading of it fails the read
// (a stat that is a folder fails it the same way, every time).  It is left
// out, and the walk goes on.
TEST(ChildrenByParentTest, AProcessWhoseStatCannotBeReadIsLeftOut) {
  testing_support::ScopedTempDir proc;
  const auto stat = [&](const char* pid, const char* line) {
    fs::create_directories(proc.Path() / pid);
    testing_support::WriteFile(proc.Path() / pid / "stat", line);
  };
  stat("1", "1 (init) S 0 1 1 0 -1");
  stat("20", "20 (a (b) c) S 1 20 20 0 -1");  // a name with blanks and parentheses
  stat("30", "30 (sh) S 20 30 30 0 -1");
  fs::create_directories(proc.Path() / "21" / "stat");  // opens, but cannot be read
  fs::create_directories(proc.Path() / "22");           // no stat at all
  fs::create_directories(proc.Path() / "self");
  const std::multimap<pid_t, pid_t> expected{{0, 1}, {1, 20}, {20, 30}};
  EXPECT_EQ(platform::ChildrenByParent(proc.Path()), expected);
}
#endif

}  // namespace
