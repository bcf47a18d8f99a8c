#include "core/errors.h"

#include <string>

#include "core/console_texts.h"
#include "core/game_folder.h"
#include "platform/command.h"

// The table gives each code's number as well, for readers of the table that
// do not know the enum: it must be the enumerator's value.
#define ORVEL_TEXT(name, text)
#define ORVEL_ERROR_TEXT(code, number, text) static_assert(code == number, #code);
#include "core/console_texts.inc"
#undef ORVEL_ERROR_TEXT

const wchar_t* ErrorMessage(ErrorCode code) {
  switch (code) {
#define ORVEL_ERROR_TEXT(code, number, text) \
  case code:                                 \
    return L"" text;
#include "core/console_texts.inc"
#undef ORVEL_ERROR_TEXT
#undef ORVEL_TEXT
    default:
      return nullptr;
  }
}

void AbortOnMissingTestFile(platform::Console& console, const wchar_t* name) {
  console.WriteError(L"Error on " + layout::ShownTestFile(name) + L"!\n");
  throw RunAborted{1};
}

void ReportError(platform::Console& console, const errortype& error) {
  // The archiver's program and its library go by several names: the message
  // follows the name of the one in the way.
  if (error.code == ArchiverNotOurs) console.Write(kInTheGameFolder + error.file.filename().wstring());
  if (const wchar_t* message = ErrorMessage(error.code))
    console.Write(message);
  else
    console.Write(kUnknownError + std::to_wstring(error.code));
}

errortype FileError(ErrorCode code, const std::filesystem::path& file, const std::error_code& failure) {
  return errortype{code, file, failure.message()};
}

errortype FileError(ErrorCode code, const std::filesystem::filesystem_error& failure) {
  return FileError(code, failure.path1(), failure.code());
}

std::string ErrorLogLine(const errortype& error, const std::filesystem::path& root) {
  if (error.file.empty()) return {};
  std::filesystem::path shown = error.file;
  if (!root.empty()) {
    const std::filesystem::path inside = error.file.lexically_relative(root);
    if (!inside.empty()) shown = inside;
  }
  // The log's other lines name files as the archiver's command lines do.
  std::string line = platform::NarrowCommandPath(shown.make_preferred()) + ": " + error.reason;
  // The system's words may end in a line end of their own (Windows' do).
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}
