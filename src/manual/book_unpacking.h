#pragma once
// Unpacking book.zip into temp: the book's vetting, then the archiver's run.

#include "core/game_folder.h"

/// Unpacks book.zip into temp, once its directory shows that it may be.
/// ExtractFailed, with the reasons in the log, when it cannot be read as a
/// ZIP archive, holds no entry, or holds an entry that the two programs'
/// archivers would not unpack alike (a link, an encrypted entry, a "\" in a
/// name, a name that leaves its folder), or when the archiver fails or says
/// anything; ArchiverTimedOut or OperationInterrupted as for every run.
void ExtractBook(const GameFolder& game);
