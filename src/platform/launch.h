#pragma once
// Where the program works and where the player answers it, when a player
// starts it some other way than from a terminal in the game folder.  On
// Windows a double-click already does both (a console window of its own, the
// program's folder as the working folder), so there these do nothing.

#include <filesystem>
#include <vector>

#include "platform/console.h"

namespace platform {

/// When the working folder holds none of `gameFolders` but the program's own
/// folder holds one, makes the program's folder the working folder.  Prints
/// nothing; where the program's folder cannot be found or entered, the
/// working folder stays as it is.
void EnterGameFolder(const std::vector<std::filesystem::path>& gameFolders);

/// True when the player can answer the program where it runs: standard input
/// is a terminal, a pipe or a file.  Otherwise (a file manager started it,
/// its input /dev/null or closed) the program starts itself again inside a
/// terminal emulator whose window has room for `size`, waits for it and ends
/// with its exit code, and so never returns; where no terminal emulator can
/// be opened, or every one ends with a failure before the program ran in it,
/// it says so in a desktop notification where one can be shown, and on
/// standard error, and returns false.
bool EnsurePlayerCanAnswer(TerminalSize size);

}  // namespace platform
