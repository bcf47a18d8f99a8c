#pragma once
// What the user sees before choosing: banner, credits and menu, or in test
// mode the notice about the test folder.

/// Sizes the console, then prints the banner, credits and menu (ending with
/// the prompt), or in test mode the test notice and test menu.  Raises
/// errortype code 1 when the banner resource cannot be loaded.
void ShowBannerAndMenu(bool testMode);

/// Prints the bytes of the banner art that belong on screen: the first 121
/// of every 363.
void PrintBanner(const unsigned char* data, unsigned size);
