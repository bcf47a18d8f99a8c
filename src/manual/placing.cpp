#include "manual/placing.h"

#include <system_error>

#include "core/errors.h"
#include "manual/manual_paths.h"
#include "platform/files.h"

namespace fs = std::filesystem;
using platform::EntryKind;
using platform::KindOf;

namespace {

bool IsFile(const GameFolder& game, const fs::path& path) { return KindOf(game.At(path)) == EntryKind::FILE; }

// The package's second name; where the drive keeps none, the package itself
// moves, and package.nw is missing until the result takes its name.
void GivePackageSecondName(const GameFolder& game) {
  try {
    game.disk->Link(game.At(ManualPackagePath()), game.At(ManualBackupPartPath()));
  } catch (const fs::filesystem_error&) {
    game.disk->RenameOver(game.At(ManualPackagePath()), game.At(ManualBackupPartPath()));
  }
}

void Take(const GameFolder& game, PlacingStep step) {
  switch (step) {
    case PlacingStep::PACKAGE_TO_PART:
      GivePackageSecondName(game);
      return;
    case PlacingStep::PART_TO_BACKUP:
      game.disk->RenameOver(game.At(ManualBackupPartPath()), game.At(ManualBackupPath()));
      return;
    case PlacingStep::NEW_TO_PACKAGE:
      game.disk->RenameOver(game.At(ManualNewPackagePath()), game.At(ManualPackagePath()));
      return;
  }
}

// After a failed step: package.nw gets its name back where it was moved
// (a drive without second names).  Where it moved all the way to the
// backup's name, that is a file the player had too: it is put back only
// when no package.nw is left at all.
void GivePackageItsNameBack(const GameFolder& game) {
  if (IsFile(game, ManualPackagePath())) return;
  const fs::path from = IsFile(game, ManualBackupPartPath()) ? ManualBackupPartPath() : ManualBackupPath();
  OrRaise(UndoFailed, [&] { game.disk->RenameOver(game.At(from), game.At(ManualPackagePath())); });
}

}  // namespace

std::vector<PlacingStep> PlacingStepsLeft(const PlacingFacts& facts, bool withBackup) {
  if (!facts.newPackage) return {};
  if (!withBackup) return {PlacingStep::NEW_TO_PACKAGE};
  if (facts.part) return {PlacingStep::PART_TO_BACKUP, PlacingStep::NEW_TO_PACKAGE};
  if (facts.package && !facts.backupIsPackage)
    return {PlacingStep::PACKAGE_TO_PART, PlacingStep::PART_TO_BACKUP, PlacingStep::NEW_TO_PACKAGE};
  return {PlacingStep::NEW_TO_PACKAGE};
}

PlacingFacts GatherPlacingFacts(const GameFolder& game) {
  PlacingFacts facts;
  facts.package = IsFile(game, ManualPackagePath());
  facts.newPackage = IsFile(game, ManualNewPackagePath());
  facts.part = IsFile(game, ManualBackupPartPath());
  std::error_code error;
  facts.backupIsPackage = facts.package && IsFile(game, ManualBackupPath()) &&
                          fs::equivalent(game.At(ManualBackupPath()), game.At(ManualPackagePath()), error);
  return facts;
}

void PutResultInPlace(const GameFolder& game, bool withBackup) {
  for (PlacingStep step : PlacingStepsLeft(GatherPlacingFacts(game), withBackup)) {
    try {
      Take(game, step);
    } catch (const fs::filesystem_error& failure) {
      GivePackageItsNameBack(game);
      throw FileError(step == PlacingStep::NEW_TO_PACKAGE ? InstallFailedUnchanged : BackupFailed, failure);
    }
  }
}

void FinishPlacing(const GameFolder& game, bool withBackup) {
  for (PlacingStep step : PlacingStepsLeft(GatherPlacingFacts(game), withBackup))
    OrRaise(RenameFailed, [&] { Take(game, step); });
}
