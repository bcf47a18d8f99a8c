#pragma once

/// True when an entry named "orveltest" exists in the working folder; asked
/// afresh at every call.  Raises std::filesystem::filesystem_error when the
/// existence test fails for a reason other than absence.
bool IsTestMode();

/// The driver's first answer of IsTestMode, taken once after the screen is
/// cleared; read by the menu and by the game text install.
extern bool testMode;
