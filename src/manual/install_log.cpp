#include "manual/install_log.h"

#include <fstream>
#include <system_error>

#include "core/errors.h"

std::filesystem::path LogFilePath() { return L"orvel.log"; }

void CheckLogEmpty(std::int32_t codeWhenText) {
  std::ifstream log(LogFilePath());
  if (!log) throw errortype{LogReadFailed};
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) throw errortype{LogReadFailed};
  if (!empty) throw errortype{codeWhenText};
}

void CheckInstallLog() { CheckLogEmpty(InstallFinishedWithErrors); }

std::uintmax_t LogSize() {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(LogFilePath(), error);
  return error ? 0 : size;
}

void AppendToLog(const std::string& line) {
  // Text mode: the line ends as the archiver's own lines do (CR LF on
  // Windows).
  std::ofstream log(LogFilePath(), std::ios::app);
  log << line << '\n';
}
