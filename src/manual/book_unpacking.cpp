#include "manual/book_unpacking.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "core/errors.h"
#include "manual/archive_commands.h"
#include "manual/archiver_run.h"
#include "manual/install_log.h"
#include "manual/manual_paths.h"
#include "manual/zip_directory.h"

namespace {

// What stops book.zip from being unpacked, each said in the log: it cannot
// be read as a ZIP archive, it holds no entry, or an entry that the two
// programs' archivers would not unpack alike.  A link in it (a tester's
// book, say) would be unpacked as a link by Linux's archiver, and the add,
// or an entry after it, would then go through the link to wherever it
// leads; Windows' archiver refuses every link.  An encrypted entry would
// have the archiver wait for a password.  A "\" in a name is a folder to
// Windows' archiver and part of a file's name to Linux's, and a name that
// leaves its folder is cut down differently by each.  So neither program
// unpacks such a book.
std::string WhyNotUnpacked(const ZipDirectoryEntry& entry) {
  const std::string& name = entry.name;
  if (entry.link) return fmt::format("the symbolic link {}; links are not unpacked", name);
  if (entry.Encrypted())
    return fmt::format("the encrypted entry {}; encrypted entries are not unpacked", name);
  const char* stored = entry.backslash ? " (stored with \\ between its parts)" : "";
  if (LeavesItsFolder(name))
    return fmt::format("{}{}, whose path leaves the folder it is unpacked in", name, stored);
  if (entry.backslash) return fmt::format("{}{}; a name must have / between its folders", name, stored);
  return {};
}

void RefuseBookNotFit(const GameFolder& game) {
  const std::string shown = CommandPath(BookArchivePath());
  const ZipDirectory book = ReadZipDirectory(game.At(BookArchivePath()));
  std::vector<std::string> problems;
  if (!book.read)
    problems.push_back(fmt::format("{} cannot be read as a ZIP archive: {}", shown, book.failure));
  if (book.read && book.entries.empty()) problems.push_back(shown + " holds no entry");
  for (const ZipDirectoryEntry& entry : book.entries) {
    const std::string why = WhyNotUnpacked(entry);
    if (!why.empty()) problems.push_back(shown + " holds " + why);
  }
  for (const std::string& problem : problems) AppendToLog(game, "installer: " + problem);
  if (!problems.empty())
    throw errortype{ExtractFailed, game.At(BookArchivePath()), "not unpacked, for the reasons above"};
}

}  // namespace

// Any sign of failure stops the install here, before anything else is made.
void ExtractBook(const GameFolder& game) {
  RefuseBookNotFit(game);
  RaiseIfFailed(
      RunArchiver(game, MakeExtractCommand(CommandPath(ArchiverPath()), CommandPath(BookArchivePath()),
                                           CommandPath(TempFolderPath()), CommandPath(LogFilePath()))),
      ExtractFailed, game.At(BookArchivePath()));
  CheckLogEmpty(game, ExtractFailed, game.At(BookArchivePath()));
}
