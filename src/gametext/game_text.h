#pragma once
// Menu choices 1 and 2: the game's text table, rewritten in place inside the
// Unity data file.

#include <filesystem>
#include <istream>
#include <string>
#include <string_view>

#include "core/game_folder.h"

/// Installs the Chinese text in the game folder.  In test mode it takes the
/// table from "orveltest\English.csv": when that cannot be opened, it
/// writes a message on the console's error stream and raises RunAborted
/// with exit code 1, which ends the run without another word; when the
/// table breaks the pack's rules, it lists the problems and raises errortype
/// TestTableRefused before anything is written.
void InstallGameText(const GameFolder& game);

/// Restores the English text.
void RestoreGameText(const GameFolder& game);

/// Overwrites the text table in the game's data file with `text` and fills
/// the rest of the old table's area with zero bytes, showing the search for
/// the area on the console.  Raises errortype TextHoldsMarkerWord when
/// `text` holds a name that the locator looks for (before anything is
/// opened), GameFileAccessFailed when the file cannot be opened, read or
/// written, TextSegmentNotFound when the area cannot be found or `text`
/// does not fit (then nothing has been written).
void WriteGameText(const GameFolder& game, const std::string& text);

/// True when the game's data folder is "Velmarra_Data", false when it is
/// "Data"; raises errortype GameFileAccessFailed when neither exists.
bool HasProductDataFolder(const GameFolder& game);

/// The data file that choices 1 and 2 rewrite, in the data folder that
/// HasProductDataFolder names (and raises as it does).
std::filesystem::path DataFilePath(const GameFolder& game);

/// The table read from `in` as choice 1 writes it (ConvertTextTable).
std::string ConvertedTable(std::istream& in);

/// `text` with each LF as CR LF: the English table as choice 2 writes it
/// for the release that keeps its data in Velmarra_Data.
std::string WithCrLf(std::string_view text);
