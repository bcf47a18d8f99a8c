#pragma once
// Which English package the backup keeps, decided from the ZIP directories
// alone: choice 4 must always bring back an English package, never a
// translation, ours or anyone's.  A translation changes only files that the
// book names; a game update changes files that it does not.  So where the
// package differs from the backup only at the book's names, it is a
// translation (of any version of this pack, or another pack of the same
// files) and the backup stays; where it differs anywhere else, the game has
// put in a newer English package, which becomes the backup.  An update that
// changes only the book's pages cannot be told from a translation: the
// older English backup is kept, which restores an English manual still.
// And a package that holds any file of this very book as the book has it is
// our own result, over whatever the game had: it is never saved as English.

#include "manual/zip_directory.h"

/// What an install does with the backup before its result takes
/// package.nw's name.
enum class BackupPlan {
  /// No backup yet: package.nw becomes the backup.
  MAKE,
  /// package.nw is a newer English package than the backup: it replaces it.
  RENEW,
  /// The backup stays; package.nw is replaced by the result.
  KEEP,
  /// The backup cannot be read as a ZIP archive and package.nw is not
  /// known to be English: the install stops before anything changes.
  REFUSE_BACKUP_NOT_WHOLE,
};

/// What the install knows when it decides.
struct BackupFacts {
  /// The digest check found package.nw to be the English package as the
  /// game ships it.
  bool packageIsShippedEnglish = false;
  /// A file carries the backup's name.
  bool backupPresent = false;
  /// The backup and package.nw are one file under two names (a run killed
  /// while it gave the package its second name).
  bool backupIsPackage = false;
  ZipDirectory package;
  ZipDirectory backup;  ///< not `read` when it cannot be read as a ZIP archive
  ZipDirectory book;
};

/// True when `package` holds a file of `book` with the book's size and CRC,
/// under the book's name (ASCII case aside) or, for a code-page name, under
/// any name.
bool HoldsAFileOfTheBook(const ZipDirectory& package, const ZipDirectory& book);

/// The plan for `facts`.
BackupPlan DecideBackup(const BackupFacts& facts);

/// True when `package` differs from `backup` only at names that `book`
/// holds or leads to (its files and every folder above them), without
/// regard to ASCII case, as the Windows archiver matches names.  Entries
/// are the same when they are both folders, or both files of the same size
/// and CRC.  A package entry under a name that the book does not hold is
/// still the book's when the book has a file of its size and CRC under a
/// code-page name, which the archiver re-encodes when it adds.
bool DiffersOnlyAtBookNames(const ZipDirectory& package, const ZipDirectory& backup,
                            const ZipDirectory& book);
