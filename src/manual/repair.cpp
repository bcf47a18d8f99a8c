// The repair at the start of a run, after an install that was killed: it
// follows the journal.  A repair never stops the run: what it cannot finish
// it says in one line, with the reason in the log, and the menu follows.

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/console_texts.h"
#include "core/errors.h"
#include "manual/install_log.h"
#include "manual/journal.h"
#include "manual/manual.h"
#include "manual/own_entries.h"
#include "manual/placing.h"

namespace fs = std::filesystem;

namespace {

// Sets the journal aside under the first free name, and says so.
void SetJournalAside(const GameFolder& game) {
  const fs::path aside = SetAsideName(game, JournalSetAsidePath());
  if (!aside.empty()) {
    try {
      game.disk->RenameOver(game.At(JournalPath()), game.At(aside));
      game.console->Show(kJournalNotOursSetAside + aside.filename().wstring() + kSetAsideEnd);
      return;
    } catch (const fs::filesystem_error& failure) {
      // Said as a journal left where it is; the reason goes to the log.
      LogFailure(game, FileError(RenameFailed, failure));
    }
  }
  game.console->Show(kJournalNotOursLeft);
}

// The renames that a killed install had begun are finished forward: the
// result was verified before the journal said so.  False, said on the
// console, when one fails: the journal stays for a later run.
bool FinishPlacingAtRepair(const GameFolder& game, bool withBackup) {
  if (PlacingStepsLeft(GatherPlacingFacts(game), withBackup).empty()) return true;
  try {
    FinishPlacing(game, withBackup);
  } catch (const errortype& failure) {
    LogFailure(game, failure);
    game.console->Show(kPlacingNotFinished);
    return false;
  }
  game.console->Show(kInterruptedInstallFinished);
  return true;
}

// The journal's last step: where it cannot be removed, the player is asked
// to, once in this run, and the next run finds it again.
void EndJournalAtRepair(const GameFolder& game) {
  try {
    RemoveJournal(game);
  } catch (const errortype& failure) {
    LogFailure(game, failure);
    game.console->Show(kLeftoverNotRemoved + JournalPath().wstring() + kLeftoverRemoveByHand);
  }
}

void FollowJournal(const GameFolder& game, const Journal& journal) {
  switch (journal.step) {
    case JournalStep::NONE:
      return;
    case JournalStep::NOT_OURS:
      SetJournalAside(game);
      return;
    case JournalStep::UNREADABLE:
      LogFailure(game, errortype{GameFileAccessFailed, game.At(JournalPath()), journal.reason});
      game.console->Show(kJournalUnreadable);
      return;
    case JournalStep::PLACING:
    case JournalStep::PLACING_WITH_BACKUP:
      if (!FinishPlacingAtRepair(game, journal.step == JournalStep::PLACING_WITH_BACKUP)) return;
      break;
    case JournalStep::SCRATCH:
      break;
  }
  RemoveOurLeftovers(game);
  EndJournalAtRepair(game);
}

// The console of a repair, which notes whether anything was said.
class NotingConsole : public platform::Console {
 public:
  explicit NotingConsole(platform::Console& console) : console_(console) {}
  void Write(std::wstring_view text) override {
    said = said || !text.empty();
    console_.Write(text);
  }
  void Flush() override { console_.Flush(); }
  void WriteError(std::wstring_view text) override { console_.WriteError(text); }
  std::optional<char> ReadAnswer() override { return console_.ReadAnswer(); }
  void DiscardPendingInput() override { console_.DiscardPendingInput(); }
  void WaitForKey() override { console_.WaitForKey(); }
  bool said = false;

 private:
  platform::Console& console_;
};

}  // namespace

bool FinishInterruptedInstall(const GameFolder& game) {
  NotingConsole console(*game.console);
  GameFolder noted = game;
  noted.console = &console;
  try {
    FollowJournal(noted, ReadJournal(noted));
  } catch (const errortype& failure) {
    // Whatever else stops it: the journal stays for a later run, and the
    // menu follows.
    LogFailure(noted, failure);
    console.Show(kRepairNotFinished);
  } catch (const std::exception& failure) {
    if (IsFreeOrOurs(noted, LogFilePath())) AppendToLog(noted, std::string("repair: ") + failure.what());
    console.Show(kRepairNotFinished);
  }
  return console.said;
}
