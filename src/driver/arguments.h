#pragma once
// The script mode's arguments.  Without any the program is the interactive
// installer; with one it runs one choice of the menu, or tells the status,
// without the notice, the music or a key.

#include <string>
#include <vector>

enum class ScriptAction {
  MENU,     ///< no argument: the interactive program
  STATUS,   ///< --status
  CHOICE,   ///< one of the menu's four choices
  HELP,     ///< --help
  REFUSED,  ///< anything else
};

struct ScriptRequest {
  ScriptAction action = ScriptAction::MENU;
  /// The menu's character for CHOICE: '1' to '4'.
  char choice = 0;
  /// --yes: the MD5 question of choices 3 and 4 is answered yes, not no.
  bool yes = false;
  /// The first argument that was not understood, for REFUSED.
  std::string refused;
};

/// Reads the arguments after the program's name.
ScriptRequest ParseArguments(const std::vector<std::string>& arguments);
