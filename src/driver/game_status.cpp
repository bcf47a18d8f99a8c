#include "driver/game_status.h"

#include "core/console_texts.h"
#include "manual/backup_decision.h"

namespace {

bool AreaHolds(std::string_view area, std::int64_t areaLength, std::string_view table) {
  const auto size = static_cast<std::int64_t>(table.size());
  if (size > areaLength || area.substr(0, table.size()) != table) return false;
  // The zero fill behind a shorter table; a table holds no zero byte.
  return size == areaLength || (area.size() > table.size() && area[table.size()] == '\0');
}

bool AreaHoldsAny(std::string_view area, std::int64_t areaLength,
                  const std::vector<std::string_view>& tables) {
  for (std::string_view table : tables)
    if (AreaHolds(area, areaLength, table)) return true;
  return false;
}

// How many of the book's files the package holds as the book has them.
struct BookCount {
  std::size_t held = 0;
  std::size_t files = 0;
};

BookCount CountBookFiles(const ZipDirectory& package, const ZipDirectory& book) {
  BookCount count;
  ZipDirectory one;
  for (const ZipDirectoryEntry& entry : book.entries) {
    if (entry.folder) continue;
    ++count.files;
    one.entries.assign(1, entry);
    if (HoldsAFileOfTheBook(package, one)) ++count.held;
  }
  return count;
}

const wchar_t* TextLine(TextState text) {
  switch (text) {
    case TextState::CHINESE:
      return kStatusTextChinese;
    case TextState::ENGLISH:
      return kStatusTextEnglish;
    case TextState::NEITHER:
      return kStatusTextNeither;
    case TextState::NO_SEGMENT:
      return kStatusTextNoSegment;
    case TextState::UNREADABLE:
      return kStatusTextUnreadable;
    case TextState::NO_DATA_FOLDER:
      return kStatusTextNoDataFolder;
    case TextState::UNKNOWN:
      break;
  }
  return kStatusTextUnknown;
}

const wchar_t* ManualLine(ManualState manual) {
  switch (manual) {
    case ManualState::CHINESE:
      return kStatusManualChinese;
    case ManualState::PARTLY:
      return kStatusManualPartly;
    case ManualState::ENGLISH:
      return kStatusManualEnglish;
    case ManualState::NEITHER:
      return kStatusManualNeither;
    case ManualState::UNREADABLE:
      return kStatusManualUnreadable;
    case ManualState::MISSING:
      break;
  }
  return kStatusManualMissing;
}

const wchar_t* BackupLine(BackupState backup) {
  switch (backup) {
    case BackupState::WHOLE:
      return kStatusBackupWhole;
    case BackupState::NOT_WHOLE:
      return kStatusBackupNotWhole;
    case BackupState::NONE:
      break;
  }
  return kStatusBackupNone;
}

}  // namespace

TextState TextInArea(std::string_view area, std::int64_t areaLength,
                     const std::vector<std::string_view>& chinese,
                     const std::vector<std::string_view>& english) {
  if (AreaHoldsAny(area, areaLength, chinese)) return TextState::CHINESE;
  if (AreaHoldsAny(area, areaLength, english)) return TextState::ENGLISH;
  return TextState::NEITHER;
}

ManualFacts ManualFromDirectories(bool packagePresent, const ZipDirectory& package, bool backupPresent,
                                  const ZipDirectory& backup, const ZipDirectory& book) {
  ManualFacts facts;
  if (backupPresent) facts.backup = backup.read ? BackupState::WHOLE : BackupState::NOT_WHOLE;
  if (!packagePresent) return facts;
  if (!package.read) {
    facts.manual = ManualState::UNREADABLE;
    return facts;
  }
  const BookCount count = CountBookFiles(package, book);
  const bool comparable = facts.backup == BackupState::WHOLE;
  if (count.files > 0 && count.held == count.files) {
    facts.manual = ManualState::CHINESE;
  } else if (count.held > 0) {
    facts.manual = ManualState::PARTLY;
  } else if (comparable && !DiffersOnlyAtBookNames(package, backup, ZipDirectory{}) &&
             DiffersOnlyAtBookNames(package, backup, book)) {
    // Changed only where a translation changes things, yet none of this
    // book's files: another pack, or another version of this one.
    facts.manual = ManualState::NEITHER;
  } else {
    facts.manual = ManualState::ENGLISH;
  }
  // Against the backup the book's names hide the translation; any other
  // difference is the game's own.  For an English package there is no
  // translation to hide.
  if (comparable && facts.manual != ManualState::NEITHER) {
    const bool translated = facts.manual != ManualState::ENGLISH;
    facts.updatedSinceBackup = !DiffersOnlyAtBookNames(package, backup, translated ? book : ZipDirectory{});
  }
  return facts;
}

std::wstring StatusLines(const GameStatus& status) {
  std::wstring lines;
  if (!status.gameFolder) {
    lines = kStatusNotGameFolder;
  } else {
    std::wstring manual = ManualLine(status.manual.manual);
    if (status.manual.manual != ManualState::MISSING || status.manual.backup != BackupState::NONE) {
      manual.pop_back();  // the backup goes on the manual's line
      manual += BackupLine(status.manual.backup);
      manual += L'\n';
    }
    lines = TextLine(status.text) + manual;
    if (status.manual.updatedSinceBackup)
      lines += status.manual.manual == ManualState::ENGLISH ? kStatusManualUpdatedToEnglish
                                                            : kStatusManualUpdatedOverChinese;
  }
  if (status.musicOff) lines += kStatusMusicOff;
  return lines;
}
