#pragma once
// Running the archiver's command lines through the system's command
// interpreter: cmd.exe on Windows, /bin/sh elsewhere.  The lines are the
// same on both; only the interpreter's syntax differs, so their format
// strings live here beside the interpreter that reads them.

#include <chrono>
#include <filesystem>
#include <string>

namespace platform {

/// The archiver's file name in the working folder.
extern const wchar_t kArchiverFileName[];

/// {fmt} format strings with positional fields {0} archiver, {1} archive,
/// {2} folder, {3} error log.  Each line discards the archiver's normal
/// output (except kAddCommandFormat) and appends its error stream to the log.
extern const char kExtractCommandFormat[];
extern const char kQuietAddCommandFormat[];
extern const char kAddCommandFormat[];

/// The archiver's own test of an archive: {0} archiver, {1} archive, {2}
/// error log; the normal output is discarded.
extern const char kTestCommandFormat[];
/// The archiver's technical listing of an archive: {0} archiver, {1}
/// archive, {2} the file that receives the listing, {3} error log.
extern const char kListCommandFormat[];
/// The interpreter's name for the device that swallows what it is given.
extern const char kNullDevice[];

/// A relative path as the command interpreter expects it in a narrow line:
/// UTF-8 on Linux; on Windows the file-system code page of the C runtime.
std::string NarrowCommandPath(const std::filesystem::path& path);

/// False where the archiver cannot work in `folder` at all.  Linux's
/// archiver, in a UTF-8 locale, fails on every archive once the folder's
/// full path is not UTF-8 (a parent folder named in GBK, say).  Always
/// true on Windows, whose file names are UTF-16.
bool ArchiverWorksIn(const std::filesystem::path& folder);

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
/// A run still going at the bound is killed together with every process it
/// started.  A Ctrl-C on the console reaches the command as it would under
/// system(), and the caller is not ended by it meanwhile: the run is
/// reported as INTERRUPTED, and whatever is left of the command (a stopped
/// archiver too) is killed at once.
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
