#include "manual/archive_commands.h"

#include <fmt/format.h>

#include "core/game_folder.h"
#include "platform/command.h"

// The 7-Zip console archiver's commands and switches: x unpacks with the
// paths kept, -o names the folder it unpacks into and -aoa overwrites
// without asking; a adds.  Every run
// names the format (-tzip): left to itself the archiver picks a parser by
// the file's content, and a player's package.nw or a tester's book.zip
// that is some other archive would reach that parser.
// The lines that read entries also give a password (-p-, a dash): an
// encrypted entry then fails at once as a wrong password, where the
// archiver would otherwise stop and ask for one.  Its input is the null
// device besides (the command runner's doing), so no question it asks can
// wait for the player.  The add gives none: there the switch would encrypt
// what it adds.  The rest of each line is the command interpreter's.

using platform::EveryEntryArgument;
using platform::kNullDevice;
using platform::WorkingFolderArgument;
using platform::WorkingFolderProgram;

std::string MakeExtractCommand(const std::string& archiver, const std::string& archive,
                               const std::string& folder, const std::string& log) {
  return fmt::format("{} x -tzip -p- {} -o{} -aoa>{} 2>>{}", WorkingFolderProgram(archiver),
                     WorkingFolderArgument(archive), WorkingFolderArgument(folder), kNullDevice, log);
}

namespace {

// -x! leaves out the scratch folder's marker, which names no path and so
// matches only at the top of the folder: the marker stays in temp while the
// add runs, and temp stays known as ours throughout.
std::string LeaveOutMarker() { return "-x!" + platform::NarrowCommandPath(layout::kScratchMarker); }

}  // namespace

namespace {

// a with -u- keeps `archive` as it is, and the second -u, ending in !, writes
// the update to the new archive `result` instead: every entry of the
// archive that the folder does not replace (p1 q1: kept, also those no file
// matches), every file of the folder that is new or newer or older or the
// same (x2 y2 z2 w2: taken from the folder).  The archiver creates `result`
// and never renames or removes anything, so the package is read only.
// -mmt2: what it compresses is the book, a few megabytes; a thread for each
// core gains nothing there, and on a busy machine (the game's own launcher,
// a download) waiting for the last of them cost up to 0.5 s.
std::string AddLine(const std::string& archiver, const std::string& archive, const std::string& result,
                    const std::string& folder) {
  return fmt::format("{} a -tzip -mmt2 {} -u- -up1q1r2x2y2z2w2!{} {} {}", WorkingFolderProgram(archiver),
                     WorkingFolderArgument(archive), WorkingFolderArgument(result),
                     EveryEntryArgument(folder), LeaveOutMarker());
}

}  // namespace

std::string MakeQuietAddCommand(const std::string& archiver, const std::string& archive,
                                const std::string& result, const std::string& folder,
                                const std::string& log) {
  return fmt::format("{}>{} 2>>{}", AddLine(archiver, archive, result, folder), kNullDevice, log);
}

std::string MakeAddCommand(const std::string& archiver, const std::string& archive, const std::string& result,
                           const std::string& folder, const std::string& log) {
  return fmt::format("{} 2>>{}", AddLine(archiver, archive, result, folder), log);
}
