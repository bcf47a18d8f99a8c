#pragma once
// What the user sees before choosing: banner, credits and menu, or in test
// mode the notice about the test folder.

#include "platform/console.h"

/// Sizes the console, then prints the banner, credits and menu (ending with
/// the prompt), or in test mode the test notice and test menu.  Raises
/// errortype ResourceLoadFailed when the banner resource cannot be loaded.
void ShowBannerAndMenu(platform::Console& console, bool testMode);

/// Prints the bytes of the banner art that belong on screen: the first 121
/// of every 363.
void PrintBanner(platform::Console& console, const unsigned char* data, unsigned size);
