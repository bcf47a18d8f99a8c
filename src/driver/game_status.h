#pragma once
// Where the game folder stands, as the start screen tells it before the
// menu: which text table the data file holds, what the manual's package is,
// whether its English backup can restore it, and whether the music plays.
// The facts are gathered elsewhere (driver/status_gathering.h); from here on
// everything is a pure function of them, so that the same state always gives
// the same lines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "manual/zip_directory.h"

/// What the data file's text area holds.
enum class TextState {
  CHINESE,         ///< this pack's Chinese table, as choice 1 writes it
  ENGLISH,         ///< the English table that the pack carries, as choice 2 writes it
  NEITHER,         ///< another table: another version of the game, or another pack
  NO_SEGMENT,      ///< the two names around the table are not in the file
  UNREADABLE,      ///< the data file is missing, a link, or cannot be read
  NO_DATA_FOLDER,  ///< neither Velmarra_Data nor Data exists
  UNKNOWN,         ///< the search was stopped at its deadline
};

/// What TechnicalManual/package.nw is, by its ZIP directory.
enum class ManualState {
  CHINESE,  ///< every file of this pack's book, as the book has it
  PARTLY,   ///< some of them
  ENGLISH,  ///< none of them, and no sign of another translation
  NEITHER,  ///< none of them, but it differs from the backup only where a translation would
  UNREADABLE,
  MISSING,
};

enum class BackupState {
  NONE,
  WHOLE,      ///< readable as a ZIP archive
  NOT_WHOLE,  ///< there, but not readable as a ZIP archive
};

/// What the manual's package and backup say together.
struct ManualFacts {
  ManualState manual = ManualState::MISSING;
  BackupState backup = BackupState::NONE;
  /// The package differs from the backup at a name that the book does not
  /// hold: the game has changed the manual since the backup was made.
  bool updatedSinceBackup = false;
};

struct GameStatus {
  /// The folder holds Velmarra_Data, Data or TechnicalManual; when it holds
  /// none, nothing else is told.
  bool gameFolder = true;
  TextState text = TextState::UNKNOWN;
  ManualFacts manual;
  /// No music resource, a song that cannot be read, or no device to play it.
  bool musicOff = false;
};

/// The lines for `status`, each ending with a line break, to stand between
/// the credits and the menu.
std::wstring StatusLines(const GameStatus& status);

/// The start of a text area of `areaLength` bytes (`area`: at least the
/// longest table and one byte more, where the area holds that many) judged
/// against the tables that the pack would write there: a table counts when
/// the area begins with it and it fills the area or a zero byte follows it.
TextState TextInArea(std::string_view area, std::int64_t areaLength,
                     const std::vector<std::string_view>& chinese,
                     const std::vector<std::string_view>& english);

/// The manual's facts from the ZIP directories of the package (when
/// `packagePresent`), of the backup (when `backupPresent`) and of the book
/// that this pack installs.
ManualFacts ManualFromDirectories(bool packagePresent, const ZipDirectory& package, bool backupPresent,
                                  const ZipDirectory& backup, const ZipDirectory& book);
