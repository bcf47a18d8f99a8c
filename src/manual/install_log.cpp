#include "manual/install_log.h"

#include <fstream>
#include <system_error>

#include "core/errors.h"

std::filesystem::path LogFilePath() { return L"orvel.log"; }

void CheckLogEmpty(const std::filesystem::path& root, std::int32_t codeWhenText) {
  std::ifstream log(root / LogFilePath());
  if (!log) throw errortype{LogReadFailed};
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) throw errortype{LogReadFailed};
  if (!empty) throw errortype{codeWhenText};
}

void CheckInstallLog(const std::filesystem::path& root) { CheckLogEmpty(root, InstallFinishedWithErrors); }

std::uintmax_t LogSize(const std::filesystem::path& root) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(root / LogFilePath(), error);
  return error ? 0 : size;
}

void AppendToLog(const std::filesystem::path& root, const std::string& line) {
  // Text mode: the line ends as the archiver's own lines do (CR LF on
  // Windows).
  std::ofstream log(root / LogFilePath(), std::ios::app);
  log << line << '\n';
}
