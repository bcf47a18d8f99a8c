#pragma once
// The journal of a manual install, orvel.journal: while it exists, the
// scratch entries are the installer's own, also to a run that comes after
// this one was killed; and while the verified result is being put in place,
// it says so, and whether package.nw is to become the backup first.  The
// package itself is never changed in place, so nothing else needs saying.

#include <optional>
#include <string>
#include <string_view>

#include "core/game_folder.h"

/// What a journal says.
enum class JournalStep {
  NONE,  ///< no journal: nothing to finish
  /// The scratch entries are ours; package.nw is the player's as it was,
  /// or the verified result.
  SCRATCH,
  /// package.nw.new is verified and takes package.nw's name; the backup
  /// stays as it is.
  PLACING,
  /// package.nw becomes package.nw.bak first, then package.nw.new takes
  /// its name.
  PLACING_WITH_BACKUP,
  /// A file under the journal's name that no version of ours writes (an
  /// earlier build's, or anyone's): set aside unread, nothing removed.
  NOT_OURS,
  /// There, but it could not be read.
  UNREADABLE,
};

/// What ReadJournal found.
struct Journal {
  JournalStep step = JournalStep::NONE;
  std::string reason;  ///< why it could not be read
};

/// The journal's text for `step` (SCRATCH, PLACING or PLACING_WITH_BACKUP).
std::string JournalText(JournalStep step);

/// The step that `text` says: one of the three texts exactly, else
/// NOT_OURS.
JournalStep ParseJournal(std::string_view text);

/// The game folder's journal.  No journal when no file carries its name: a
/// link or a folder of its name is somebody else's, left where it is (an
/// install refuses it).  A file larger than any journal of ours is
/// NOT_OURS, and is never read whole.
Journal ReadJournal(const GameFolder& game);

/// Replaces the journal in one step with `step`'s text.  The placing steps
/// are on the disk before the first rename: a crash must not lose the fact
/// that a rename is under way.  The others are not flushed: losing one
/// loses nothing, since the scratch entries are known as ours by their own
/// marks as well.  FileReleaseFailed when it cannot be written.
void WriteJournal(const GameFolder& game, JournalStep step);

/// Removes the journal (and a part of its next step); FileDeleteFailed.
void RemoveJournal(const GameFolder& game);
