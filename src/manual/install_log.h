#pragma once
// The archiver's error log: every archiver run of an install appends its
// error stream to it, and the installer adds a line of its own where a run
// failed without a word.  An empty log is one mark of a good install.

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/game_folder.h"

/// Returns when the game folder's log (LogFilePath) exists and is empty.
/// Raises errortype LogReadFailed, naming the log, when it cannot be opened
/// or read; `codeWhenText` when it holds anything at all, naming `concerned`
/// (the file the archiver worked on).
void CheckLogEmpty(const GameFolder& game, ErrorCode codeWhenText, const std::filesystem::path& concerned);

/// The verdict on a whole install: CheckLogEmpty with
/// InstallFinishedWithErrors.
void CheckInstallLog(const GameFolder& game);

/// The log's length in bytes; 0 when it is missing.
std::uintmax_t LogSize(const GameFolder& game);

/// Appends the line that names `failure`'s file and the reason
/// (ErrorLogLine), where the log's name is free or ours: never through a
/// link or into a folder of its name.  Nothing for a failure that names no
/// file.
void LogFailure(const GameFolder& game, const errortype& failure);

/// Appends `line` and a line end to the log through the game's disk,
/// creating it when missing.  A failure is not reported: no verdict rests
/// on this line alone.  Also the driver's, for the line that names the file
/// of a failed operation.
void AppendToLog(const GameFolder& game, const std::string& line);
