#pragma once
// The archiver's error log: every archiver run of an install appends its
// error stream to it, and the installer adds a line of its own where a run
// failed without a word.  An empty log is one mark of a good install.

#include <cstdint>
#include <filesystem>
#include <string>

/// orvel.log, relative to the game folder.
std::filesystem::path LogFilePath();

/// Returns when the log in the game folder `root` exists and is empty.
/// Raises errortype code 4 when it cannot be opened or read, `codeWhenText`
/// when it holds anything at all.
void CheckLogEmpty(const std::filesystem::path& root, std::int32_t codeWhenText);

/// The verdict on a whole install: CheckLogEmpty with code 5.
void CheckInstallLog(const std::filesystem::path& root);

/// The log's length in bytes; 0 when it is missing.
std::uintmax_t LogSize(const std::filesystem::path& root);

/// Appends `line` and a line end to the log, creating it when missing.  A
/// failure is not reported: no verdict rests on this line alone.
void AppendToLog(const std::filesystem::path& root, const std::string& line);
