#include "manual/install_log.h"

#include <fstream>
#include <system_error>

std::filesystem::path LogFilePath() { return layout::kLog; }

void CheckLogEmpty(const GameFolder& game, ErrorCode codeWhenText) {
  std::ifstream log(game.At(LogFilePath()));
  if (!log) throw errortype{LogReadFailed};
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) throw errortype{LogReadFailed};
  if (!empty) throw errortype{codeWhenText};
}

void CheckInstallLog(const GameFolder& game) { CheckLogEmpty(game, InstallFinishedWithErrors); }

std::uintmax_t LogSize(const GameFolder& game) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(game.At(LogFilePath()), error);
  return error ? 0 : size;
}

void AppendToLog(const GameFolder& game, const std::string& line) {
  (void)game.disk->AppendLine(game.At(LogFilePath()), line);
}
