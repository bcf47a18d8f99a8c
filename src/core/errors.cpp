#include "core/errors.h"

#include <string>

#include "core/console_texts.h"
#include "core/game_folder.h"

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
  if (const wchar_t* message = ErrorMessage(error.code))
    console.Write(message);
  else
    console.Write(kUnknownError + std::to_wstring(error.code));
}
