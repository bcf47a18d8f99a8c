#include "manual/install_log.h"

#include <fstream>
#include <system_error>

#include "driver/errors.h"

std::filesystem::path LogFilePath() { return L"orvel.log"; }

LogContent ReadLogContent() {
  std::ifstream log(LogFilePath());
  if (!log) return LogContent::LOG_UNREADABLE;
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) return LogContent::LOG_UNREADABLE;
  return empty ? LogContent::LOG_EMPTY : LogContent::LOG_TEXT;
}

void CheckInstallLog() {
  switch (ReadLogContent()) {
    case LogContent::LOG_UNREADABLE:
      throw errortype{LogReadFailed};
    case LogContent::LOG_TEXT:
      throw errortype{InstallFinishedWithErrors};
    case LogContent::LOG_EMPTY:
      return;
  }
}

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
