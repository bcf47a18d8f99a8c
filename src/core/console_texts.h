#pragma once
// The installer's fixed console texts as wide strings, one constant per entry
// of console_texts.inc (kMenuPrompt, kDone, kVersion ...).  The error
// messages are reached through ErrorMessage() in core/errors.h.

// A narrow literal beside L"" is read as wide: the texts keep their one
// spelling in the table and still come out as wchar_t.
#define ORVEL_TEXT(name, text) inline constexpr wchar_t name[] = L"" text;
#define ORVEL_ERROR_TEXT(code, number, text)
#include "core/console_texts.inc"
#undef ORVEL_TEXT
#undef ORVEL_ERROR_TEXT
