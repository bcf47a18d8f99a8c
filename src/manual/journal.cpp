#include "manual/journal.h"

#include <cerrno>
#include <cstdint>
#include <fstream>
#include <system_error>

#include "core/errors.h"
#include "manual/manual_paths.h"
#include "manual/own_entries.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace {

const char kScratch[] = "scratch\n";
const char kPlacing[] = "placing\n";
const char kPlacingWithBackup[] = "placing backup\n";
// Far more than any journal of ours holds.
constexpr std::uintmax_t kJournalBound = 512;

bool Flushed(JournalStep step) {
  return step == JournalStep::PLACING || step == JournalStep::PLACING_WITH_BACKUP;
}

}  // namespace

std::string JournalText(JournalStep step) {
  switch (step) {
    case JournalStep::SCRATCH:
      return kScratch;
    case JournalStep::PLACING:
      return kPlacing;
    case JournalStep::PLACING_WITH_BACKUP:
      return kPlacingWithBackup;
    case JournalStep::NONE:
    case JournalStep::NOT_OURS:
    case JournalStep::UNREADABLE:
      break;
  }
  return {};
}

JournalStep ParseJournal(std::string_view text) {
  for (JournalStep step : {JournalStep::SCRATCH, JournalStep::PLACING, JournalStep::PLACING_WITH_BACKUP})
    if (text == JournalText(step)) return step;
  return JournalStep::NOT_OURS;
}

Journal ReadJournal(const GameFolder& game) {
  const fs::path path = game.At(JournalPath());
  // A link or a folder of its name is somebody else's: it is left where it
  // is, and an install refuses it by its name.
  if (platform::KindOf(path) != platform::EntryKind::FILE) return {};
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  if (!error && size > kJournalBound) return {JournalStep::NOT_OURS, {}};
  errno = 0;
  std::ifstream file(path, std::ios::binary);
  std::string text(kJournalBound + 1, '\0');
  file.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (error || !file.is_open() || file.bad())
    return {JournalStep::UNREADABLE, error ? error.message() : platform::LastStreamError().message()};
  text.resize(static_cast<std::size_t>(file.gcount()));
  return {ParseJournal(text), {}};
}

void WriteJournal(const GameFolder& game, JournalStep step) {
  const std::string text = JournalText(step);
  const fs::path part = game.At(JournalPartPath());
  RemoveOwnEntry(game, JournalPartPath());
  OrRaise(FileReleaseFailed, [&] {
    game.disk->WriteNewFile(part, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    if (Flushed(step)) game.disk->FlushToDisk(part);
    game.disk->RenameOver(part, game.At(JournalPath()));
  });
}

void RemoveJournal(const GameFolder& game) { RemoveOwnEntries(game, AT_JOURNAL_END); }
