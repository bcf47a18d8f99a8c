#pragma once
// Running the archiver's command lines through the system's command
// interpreter: cmd.exe on Windows, /bin/sh elsewhere.  The three lines are
// the same on both; only the interpreter's syntax differs, so their format
// strings live here beside the interpreter that reads them.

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

/// A relative path as the command interpreter expects it in a narrow line:
/// UTF-8 on Linux; on Windows the file-system code page of the C runtime.
std::string NarrowCommandPath(const std::filesystem::path& path);

/// Flushes the console output, then runs `line` through the command
/// interpreter and waits for it.  Its result is not looked at: the
/// archiver's error log is the only verdict.
void RunCommandLine(const std::string& line);

}  // namespace platform
