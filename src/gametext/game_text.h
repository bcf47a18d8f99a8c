#pragma once
// Menu choices 1 and 2: the game's text table, rewritten in place inside the
// Unity data file.

#include <memory>
#include <string>

#include "core/embedded_resource.h"

/// Installs the Chinese text.  Returns the text table resource it loaded
/// (null in test mode), which the driver holds until the end of the run.
/// In test mode, when "orveltest\English.csv" cannot be opened, it prints a
/// message on the standard error stream and raises aborttype with exit code
/// 1, which ends the run without another word.
std::unique_ptr<EmbeddedResource> InstallGameText();

/// Restores the English text; returns the loaded table resource likewise.
std::unique_ptr<EmbeddedResource> RestoreGameText();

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
