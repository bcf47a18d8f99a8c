#include <string>
#include <vector>

#include "core/game_folder.h"
#include "driver/arguments.h"
#include "driver/driver.h"
#include "driver/screen.h"
#include "platform/launch.h"

// Without arguments the installer is the interactive program and reads no
// settings; its arguments are the script mode's alone.
int main(int argc, char** argv) {
  const ScriptRequest request = ParseArguments(std::vector<std::string>(argv + 1, argv + argc));
  // A player may start the program from the folder above the game's, or from
  // a file manager that gives it neither the game folder nor a terminal.
  // The data folders of the game text and the manual tell the game folder.
  platform::EnterGameFolder({layout::kProductDataFolder, layout::kOtherDataFolder, layout::kManualFolder});
  // A script runs where it was started, a pipe, a launcher or no terminal at
  // all: only the player's program opens a terminal for itself.
  if (request.action != ScriptAction::MENU) return RunScript(request);
  if (!platform::EnsurePlayerCanAnswer({kConsoleColumns, kConsoleRows})) return 1;
  return RunInstaller();
}
