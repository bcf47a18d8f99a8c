#include "core/game_folder.h"
#include "driver/driver.h"
#include "driver/screen.h"
#include "platform/launch.h"

// The installer takes no arguments and reads no settings.
int main() {
  // A player may start the program from the folder above the game's, or from
  // a file manager that gives it neither the game folder nor a terminal.
  // The data folders of the game text and the manual tell the game folder.
  platform::EnterGameFolder({layout::kProductDataFolder, layout::kOtherDataFolder, layout::kManualFolder});
  if (!platform::EnsurePlayerCanAnswer({kConsoleColumns, kConsoleRows})) return 1;
  return RunInstaller();
}
