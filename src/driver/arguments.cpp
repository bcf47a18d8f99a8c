#include "driver/arguments.h"

namespace {

struct Option {
  const char* name;
  ScriptAction action;
  char choice;
};

// The one list of options; the help text in core/console_texts.inc names
// the same.
constexpr Option kOptions[] = {
    {"--status", ScriptAction::STATUS, 0},           {"--help", ScriptAction::HELP, 0},
    {"--install-text", ScriptAction::CHOICE, '1'},   {"--restore-text", ScriptAction::CHOICE, '2'},
    {"--install-manual", ScriptAction::CHOICE, '3'}, {"--restore-manual", ScriptAction::CHOICE, '4'},
};
constexpr char kYes[] = "--yes";

ScriptRequest Refused(const std::string& argument) {
  ScriptRequest request;
  request.action = ScriptAction::REFUSED;
  request.refused = argument;
  return request;
}

}  // namespace

ScriptRequest ParseArguments(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return {};
  const Option* chosen = nullptr;
  for (const Option& option : kOptions)
    if (arguments[0] == option.name) chosen = &option;
  if (!chosen) return Refused(arguments[0]);
  ScriptRequest request;
  request.action = chosen->action;
  request.choice = chosen->choice;
  // --yes goes with a choice only, once, after it.
  for (std::size_t i = 1; i < arguments.size(); ++i) {
    if (arguments[i] != kYes || request.action != ScriptAction::CHOICE || request.yes)
      return Refused(arguments[i]);
    request.yes = true;
  }
  return request;
}
