#pragma once
// Whether a package holds the translated manual files: what tells our own
// install's result from an English package that the game put in its place,
// read from the two ZIP directories alone.

#include "manual/zip_directory.h"

/// How many of a book's files a package holds as the book has them.
enum class BookFilesHeld {
  NONE,  ///< none of them: an English package
  SOME,  ///< some but not all: a partial install, or another pack's files
  ALL,   ///< every one: the translation is installed
};

/// Counts the files of `book` (its folders aside) that `package` holds with
/// the book's size and CRC, under the book's name without regard to ASCII
/// case (the Windows archiver matches names so when it adds).  A book name
/// that is neither ASCII nor flagged as UTF-8 is in a code page, which the
/// archiver re-encodes: it counts as held when any entry of the package has
/// its size and CRC.  A book without files is held ALL: nothing tells that
/// such a package is English.
BookFilesHeld FindBookFiles(const ZipDirectory& package, const ZipDirectory& book);
