#pragma once
// Menu choices 1 and 2: the game's text table, rewritten in place inside the
// Unity data file.

#include <filesystem>
#include <string>

#include "core/game_folder.h"

/// Installs the Chinese text in the game folder.  In test mode it takes the
/// table from "orveltest\English.csv"; when that cannot be opened, it
/// prints a message on the standard error stream and raises RunAborted with
/// exit code 1, which ends the run without another word.
void InstallGameText(const GameFolder& game);

/// Restores the English text.
void RestoreGameText(const GameFolder& game);

/// Overwrites the text table in the data file of the game folder `root`
/// with `text` and fills the rest of the old table's area with zero bytes.
/// Raises errortype code 16 when `text` holds a name that the locator looks
/// for (before anything is opened), code 2 when the file cannot be opened,
/// read or written, code 9 when the area cannot be found or `text` does not
/// fit (then nothing has been written).
void WriteGameText(const std::filesystem::path& root, const std::string& text);

/// True when the game's data folder is "Velmarra_Data", false when it is
/// "Data"; raises errortype code 2 when neither exists.
bool HasProductDataFolder(const std::filesystem::path& root);
