#include "manual/install_log.h"

#include <fstream>

#include "driver/errors.h"

std::filesystem::path LogFilePath() { return L"orvel.log"; }

void CheckInstallLog() {
  std::ifstream log(LogFilePath());
  if (!log) throw errortype{LogReadFailed};
  const bool empty = log.peek() == std::ifstream::traits_type::eof();
  // A log that opens but cannot be read (a folder of that name, on Linux)
  // says nothing about the install.
  if (log.bad()) throw errortype{LogReadFailed};
  if (!empty) throw errortype{InstallFinishedWithErrors};
}
