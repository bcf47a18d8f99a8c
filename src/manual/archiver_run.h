#pragma once
// Running the installer's archiver in the game folder, and judging a run.

#include <chrono>
#include <filesystem>
#include <string>

#include "core/errors.h"
#include "core/game_folder.h"
#include "platform/command.h"

/// How long one archiver run may take before it is stopped.
constexpr std::chrono::minutes kArchiverTimeBound{30};

/// A path as the archiver's command line names it.
std::string CommandPath(const std::filesystem::path& path);

/// Runs `line` in the game folder within kArchiverTimeBound.  A run that
/// fails without writing to the log, or is stopped at the bound, gets a line
/// of the installer's own in the log when `explain` is set, so that the log
/// holds the details that the error messages point to.
platform::CommandResult RunArchiver(const GameFolder& game, const std::string& line, bool explain = true);

/// The verdict on one run about `file`: `failure` when the archiver found
/// fault, but a run stopped at the time bound is ArchiverTimedOut, and one
/// ended by a Ctrl-C or a signal OperationInterrupted, never a verdict on a
/// file.  Each names `file`, with how the run ended.
void RaiseIfFailed(const platform::CommandResult& run, ErrorCode failure, const std::filesystem::path& file);
