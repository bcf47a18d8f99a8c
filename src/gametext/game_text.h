#pragma once
// Menu choices 1 and 2: the game's text table, rewritten in place inside the
// Unity data file.

#include <string>

/// Installs the Chinese text.  In test mode, when "orveltest\English.csv" cannot be opened, it prints a
/// message on the standard error stream and raises aborttype with exit code
/// 1, which ends the run without another word.
void InstallGameText();

/// Restores the English text.
void RestoreGameText();

/// Overwrites the text table in the game's data file with `text` and fills
/// the rest of the old table's area with zero bytes.  Raises errortype code
/// 16 when `text` holds a name that the locator looks for (before anything
/// is opened), code 2 when the file cannot be opened, read or written, code
/// 9 when the area cannot be found or `text` does not fit (then nothing has
/// been written).
void WriteGameText(const std::string& text);

/// True when the game's data folder is "Velmarra_Data", false when it is
/// "Data"; raises errortype code 2 when neither exists.
bool HasProductDataFolder();
