#pragma once
// What the user sees before choosing: banner, credits and menu, or in test
// mode the notice about the test folder.

#include <string>

#include "platform/console.h"

/// The console the banner needs: its widest row, and the banner, credits and
/// menu on one screen.  A terminal that the native program opens for itself
/// is given this size too.
constexpr short kConsoleColumns = 123;
constexpr short kConsoleRows = 40;

/// Sizes the console, then prints the banner, credits, `status` (the game
/// folder's status lines) and menu (ending with the prompt), or in test mode
/// the test notice, `status` and the test menu.  Below notes
/// already on the screen (what a repair said) the banner's art is left out,
/// so that the notes and the menu fit on one screen of kConsoleRows.  Raises
/// errortype ResourceLoadFailed when the banner resource cannot be loaded.
void ShowBannerAndMenu(platform::Console& console, bool testMode, const std::wstring& status,
                       bool belowNotes = false);

/// Prints the bytes of the banner art that belong on screen: the first 121
/// of every 363.
void PrintBanner(platform::Console& console, const unsigned char* data, unsigned size);
