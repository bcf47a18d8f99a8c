#pragma once
// Putting a verified result in place: package.nw.new takes package.nw's
// name by a rename, after package.nw has become the backup where the plan
// says so.  package.nw is a whole package at every moment, the player's or
// the verified result.  The package becomes the backup by a second name
// (a hard link) and a rename, which leave no moment without package.nw; on
// a drive that keeps no second names (FAT32, exFAT) it is renamed instead,
// and the journal, on the disk before the first rename, lets the next run
// finish the pair.  A run killed anywhere in between is finished forward,
// never undone: the result was verified before the journal said so.

#include <vector>

#include "core/game_folder.h"

/// One rename of the placing.
enum class PlacingStep {
  PACKAGE_TO_PART,  ///< package.nw gets the second name package.nw.bak.part
  PART_TO_BACKUP,   ///< package.nw.bak.part becomes package.nw.bak
  NEW_TO_PACKAGE,   ///< package.nw.new becomes package.nw
};

/// What is in the manual's folder when a placing starts or is finished.
struct PlacingFacts {
  bool package = false;     ///< package.nw is a file
  bool newPackage = false;  ///< package.nw.new is a file
  bool part = false;        ///< package.nw.bak.part is a file
  /// package.nw.bak is package.nw's own second name already.
  bool backupIsPackage = false;
};

/// The steps still to take to put the result in place, `withBackup` when
/// package.nw becomes the backup first.  None once package.nw.new has taken
/// its name.
std::vector<PlacingStep> PlacingStepsLeft(const PlacingFacts& facts, bool withBackup);

/// The facts of the game folder's manual folder now.
PlacingFacts GatherPlacingFacts(const GameFolder& game);

/// Puts package.nw.new in place, the journal already saying so.  Raises
/// errortype: BackupFailed when package.nw could not become the backup, and
/// InstallFailedUnchanged when the result could not take its name; both
/// with package.nw as the player had it.  Where package.nw had been renamed
/// and cannot be given its name back, UndoFailed: the journal stays, and
/// the next run finishes the placing.
void PutResultInPlace(const GameFolder& game, bool withBackup);

/// Finishes a placing that a killed run left, by the facts; raises
/// errortype RenameFailed, naming the file, where a rename fails.
void FinishPlacing(const GameFolder& game, bool withBackup);
