#include "manual/archiver_run.h"

#include <fmt/format.h>

#include "manual/archive_commands.h"
#include "manual/install_log.h"
#include "manual/manual_paths.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::CommandResult;

std::string CommandPath(const fs::path& path) { return platform::NarrowCommandPath(path); }

namespace {

std::string Describe(const CommandResult& result) {
  switch (result.ending) {
    case CommandResult::EXITED:
      return fmt::format("ended with exit status {}", result.status);
    case CommandResult::INTERRUPTED:
      return fmt::format("was interrupted (signal {})", result.status);
    case CommandResult::TIMED_OUT:
      return fmt::format("was still running after {} minutes and was stopped", kArchiverTimeBound.count());
    case CommandResult::NOT_STARTED:
      break;
  }
  return fmt::format("could not be started (system error {})", result.status);
}

}  // namespace

CommandResult RunArchiver(const GameFolder& game, const std::string& line, bool explain) {
  const std::uintmax_t logBefore = LogSize(game);
  // The line names everything relative to the game folder, its working
  // folder.
  const CommandResult result = game.commands->Run(line, game.root, kArchiverTimeBound);
  const bool silent = LogSize(game) == logBefore;
  if (explain && !result.Succeeded() && (silent || result.ending == CommandResult::TIMED_OUT))
    AppendToLog(game, fmt::format("installer: \"{}\" {}{}", line, Describe(result),
                                  result.ending == CommandResult::EXITED ? " and no error message" : ""));
  return result;
}

void RaiseIfFailed(const CommandResult& run, ErrorCode failure, const fs::path& file) {
  if (run.Succeeded()) return;
  const std::string reason = "7-Zip " + Describe(run);
  if (run.ending == CommandResult::TIMED_OUT) throw errortype{ArchiverTimedOut, file, reason};
  if (run.ending == CommandResult::INTERRUPTED) throw errortype{OperationInterrupted, file, reason};
  throw errortype{failure, file, reason};
}
