#include "platform/command.h"

#include <gtest/gtest.h>

#include <thread>

#ifndef _WIN32
#include <signal.h>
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
#endif

}  // namespace
