#include "manual/install_log.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include "manual/manual_paths.h"
#include "manual/own_entries.h"

namespace {

[[noreturn]] void RaiseLogReadFailed(const GameFolder& game) {
  throw FileError(LogReadFailed, game.At(LogFilePath()), platform::LastStreamError());
}

}  // namespace

void CheckLogEmpty(const GameFolder& game, ErrorCode codeWhenText, const std::filesystem::path& concerned) {
  errno = 0;
  std::ifstream log(game.At(LogFilePath()));
  if (!log) RaiseLogReadFailed(game);
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) RaiseLogReadFailed(game);
  if (!empty) throw errortype{codeWhenText, concerned, "7-Zip wrote error messages to the log (above)"};
}

void CheckInstallLog(const GameFolder& game) {
  CheckLogEmpty(game, InstallFinishedWithErrors, game.At(ManualPackagePath()));
}

std::uintmax_t LogSize(const GameFolder& game) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(game.At(LogFilePath()), error);
  return error ? 0 : size;
}

void AppendToLog(const GameFolder& game, const std::string& line) {
  try {
    game.disk->AppendLine(game.At(LogFilePath()), line);
  } catch (const std::filesystem::filesystem_error&) {
  }
}

void LogFailure(const GameFolder& game, const errortype& failure) {
  const std::string line = ErrorLogLine(failure, game.root);
  if (!line.empty() && IsFreeOrOurs(game, LogFilePath())) AppendToLog(game, line);
}
