#include "core/errors.h"

#include <iostream>

#include "core/console_texts.h"
#include "core/game_folder.h"

// The table gives each code's number as well, for readers of the table that
// do not know the enum: it must be the enumerator's value.
#define ORVEL_TEXT(name, text)
#define ORVEL_ERROR_TEXT(code, number, text) static_assert(code == number, #code);
#include "core/console_texts.inc"
#undef ORVEL_ERROR_TEXT

const wchar_t* ErrorMessage(std::int32_t code) {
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

void AbortOnMissingTestFile(const wchar_t* name) {
  // The console's lines first, so that the message comes after them.
  std::wcout.flush();
  std::wcerr << L"Error on " << layout::kTestFolder << L"\\" << name << L"!\n";
  std::wcerr.flush();
  throw RunAborted{1};
}

void ReportError(const errortype& error) {
  if (const wchar_t* message = ErrorMessage(error.code))
    std::wcout << message;
  else
    std::wcout << kUnknownError << error.code;
}
