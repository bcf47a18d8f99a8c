#pragma once
// The installer's one way of reporting failure: an error number, turned into
// its Chinese message in exactly one place, the driver's handler.

#include <cstdint>
#include <filesystem>
#include <ios>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/files.h"

enum ErrorCode : std::int32_t {
  ResourceLoadFailed = 1,
  GameFileAccessFailed = 2,
  FileReleaseFailed = 3,
  LogReadFailed = 4,
  InstallFinishedWithErrors = 5,
  FileDeleteFailed = 6,
  RenameFailed = 8,
  TextSegmentNotFound = 9,
  // Refusals that keep a player's files whole: each stops before the file
  // concerned is changed.
  BackupNotWhole = 10,
  BackupFailed = 11,
  TempFolderNotOurs = 12,
  BookArchiveNotOurs = 13,
  ArchiverNotOurs = 14,
  AnotherInstallerRunning = 15,
  TextHoldsMarkerWord = 16,
  ExtractFailed = 17,
  ArchiverTimedOut = 18,
  LockFileUnusable = 19,
  // 20, 21 and 25 told of an add that changed the package in place and was
  // undone; the package is no longer changed in place, and the numbers are
  // not given again.
  UndoFailed = 22,
  InstallFailedUnchanged = 23,
  OperationInterrupted = 24,
  OwnNameTaken = 26,
  TestTableRefused = 27,
  // 28 stopped the Linux program's choices 3 and 4 below a folder whose
  // path is not UTF-8, where its old archiver failed; the archiver it
  // carries now works there.  The number is not given again: the player
  // guide still explains it to players of earlier versions.

  // Stops choices 3 and 4 before anything changes where the game folder's
  // path is too long for the command interpreter to start the archiver.
  GameFolderTooDeep = 29,
};

/// Raised by value by any operation that fails; caught only by the driver.
/// Where the failure concerns a file, it also names the file (as the
/// installer reached it: below the game folder's root) and says why: the
/// system's own words for a file operation that failed, the installer's for
/// a file that it refused or that the archiver found fault with.  Both are
/// empty for a failure that concerns no file (a missing resource, say).
/// The code is for the player's message; the file and the reason go to the
/// log, where a person can act on them.
struct errortype {
  ErrorCode code;
  std::filesystem::path file{};
  std::string reason{};
};

/// The error `code` for a failure of the file operation on `file`.
errortype FileError(ErrorCode code, const std::filesystem::path& file, const std::error_code& failure);

/// The error `code` for a file operation that raised `failure`, naming the
/// first path that it names.
errortype FileError(ErrorCode code, const std::filesystem::filesystem_error& failure);

/// The one translator of a failed file operation: runs `step`, and turns a
/// std::filesystem::filesystem_error that it raises into `code`, naming the
/// file and the system's words.  A failed stream operation on `streamFile`
/// (a std::ios_base::failure, from a stream with exceptions on) is `code`
/// naming `streamFile`, with platform::LastStreamError's words.
template <typename Step>
void OrRaise(ErrorCode code, Step&& step, const std::filesystem::path& streamFile = {}) {
  try {
    step();
  } catch (const std::filesystem::filesystem_error& failure) {
    throw FileError(code, failure);
  } catch (const std::ios_base::failure&) {
    if (streamFile.empty()) throw;
    throw FileError(code, streamFile, platform::LastStreamError());
  }
}

/// The line that explains `error` in the installer's log: the file, shown
/// relative to `root` (the game folder), and the reason, as in
/// "TechnicalManual/package.nw.bak: Operation not permitted".  Empty for an
/// error that names no file.
std::string ErrorLogLine(const errortype& error, const std::filesystem::path& root);

/// Raised when the user declines to go on at a confirmation prompt.
struct exittype {};

/// Raised by an operation that has printed its own message and must end the
/// run at once; the driver stops the music and returns `exitCode` without a
/// further word and without waiting for a key.
struct RunAborted {
  std::int32_t exitCode;
};

/// Ends the run for a file that the test folder should hold and does not:
/// writes "Error on orveltest\<name>!" on the console's error stream, after
/// what the console already holds, and raises RunAborted with exit code 1.
[[noreturn]] void AbortOnMissingTestFile(platform::Console& console, const wchar_t* name);

/// The message for `code`, or null for a code outside the table.
const wchar_t* ErrorMessage(ErrorCode code);

/// Writes the message for the error's code where the cursor stands.
void ReportError(platform::Console& console, const errortype& error);
