#pragma once
// Running command lines through the system's command interpreter: cmd.exe
// on Windows, /bin/sh elsewhere.  A line reads the same to both but for a
// few pieces of the interpreter's syntax, which are made here beside the
// interpreter that reads them.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>

namespace platform {

/// What a program's file name ends in: ".exe" on Windows, nothing elsewhere.
extern const wchar_t kProgramFileSuffix[];

// The pieces of a line that the two interpreters write differently.  The
// rest (a program's own switches, ">" and "2>>") reads the same to both.
// Each takes a path relative to the working folder as NarrowCommandPath
// gives it, and puts it in unchanged, without quotes.

/// The program file `name` in the working folder, as a line's first word.
std::string WorkingFolderProgram(const std::string& name);
/// The entry `path` as an argument.
std::string WorkingFolderArgument(const std::string& path);
/// Every entry of `folder`, by a wildcard that the program expands itself.
std::string EveryEntryArgument(const std::string& folder);
/// The longest full path of a working folder, in characters, in which the
/// interpreter still finds the program file `name` there by
/// WorkingFolderProgram; the largest size where no such limit applies.
std::size_t LongestWorkingFolder(const std::string& name);

/// The interpreter's name for the device that swallows what it is given.
extern const char kNullDevice[];

/// A relative path as the command interpreter expects it in a narrow line:
/// UTF-8 on Linux; on Windows the file-system code page of the C runtime.
std::string NarrowCommandPath(const std::filesystem::path& path);

/// How one command line ended.
struct CommandResult {
  enum Ending {
    EXITED,       ///< `status` is the interpreter's exit status
    TIMED_OUT,    ///< still running at the bound; it was killed with all it started
    NOT_STARTED,  ///< the interpreter could not be started: `status` is the system's error number
    INTERRUPTED,  ///< a Ctrl-C came while it ran, or the command was ended by a signal (POSIX:
                  ///< `status` is its number); whatever was left of it was killed
  };
  Ending ending = NOT_STARTED;
  int status = 0;

  bool Succeeded() const { return ending == EXITED && status == 0; }
};

/// Flushes the console output, then runs `line` through the command
/// interpreter, as the C runtime's system() would, in the working folder
/// `folder` (empty: the installer's own), and waits for it at most `bound`.
/// The command's standard input is the null device: it never reads the
/// player's keys.  A run still going at the bound is killed together with
/// every process it started, and so is a run whose caller ends, however it
/// ends (a kill included).  A Ctrl-C on the console does not end the
/// caller meanwhile: the run is reported as INTERRUPTED, and whatever is
/// left of the command (a stopped archiver too) is killed at once.
CommandResult RunCommandLine(const std::string& line, const std::filesystem::path& folder,
                             std::chrono::milliseconds bound);

/// Runs the archiver's command lines, behind one face so that a test can
/// stand in for the archiver.  The real runner is RealCommandRunner.
class CommandRunner {
 public:
  virtual ~CommandRunner() = default;
  /// As RunCommandLine.
  virtual CommandResult Run(const std::string& line, const std::filesystem::path& folder,
                            std::chrono::milliseconds bound) = 0;
};

/// The command interpreter itself.
class RealCommandRunner : public CommandRunner {
 public:
  CommandResult Run(const std::string& line, const std::filesystem::path& folder,
                    std::chrono::milliseconds bound) override;
};

}  // namespace platform
