#include "platform/launch.h"

namespace platform {

// A double-click starts the program in its own folder, in a console window of
// its own; from a console it runs where the player typed it.
void EnterGameFolder(const std::vector<std::filesystem::path>&) {}

bool EnsurePlayerCanAnswer(TerminalSize) { return true; }

}  // namespace platform
