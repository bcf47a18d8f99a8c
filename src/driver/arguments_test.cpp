#include "driver/arguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ParseArgumentsTest, EachLineOfArgumentsItsRequest) {
  struct Case {
    std::vector<std::string> arguments;
    ScriptAction action;
    char choice;
    bool yes;
    const char* refused;
  };
  const Case cases[] = {
      {{}, ScriptAction::MENU, 0, false, ""},
      {{"--status"}, ScriptAction::STATUS, 0, false, ""},
      {{"--help"}, ScriptAction::HELP, 0, false, ""},
      {{"--install-text"}, ScriptAction::CHOICE, '1', false, ""},
      {{"--restore-text"}, ScriptAction::CHOICE, '2', false, ""},
      {{"--install-manual"}, ScriptAction::CHOICE, '3', false, ""},
      {{"--restore-manual"}, ScriptAction::CHOICE, '4', false, ""},
      {{"--install-manual", "--yes"}, ScriptAction::CHOICE, '3', true, ""},
      {{"--restore-text", "--yes"}, ScriptAction::CHOICE, '2', true, ""},
      // Refused, naming the first argument that is not understood.
      {{"--yes"}, ScriptAction::REFUSED, 0, false, "--yes"},
      {{"--yes", "--install-manual"}, ScriptAction::REFUSED, 0, false, "--yes"},
      {{"--install-manual", "--yes", "--yes"}, ScriptAction::REFUSED, 0, false, "--yes"},
      {{"--status", "--yes"}, ScriptAction::REFUSED, 0, false, "--yes"},
      {{"--install-text", "--restore-text"}, ScriptAction::REFUSED, 0, false, "--restore-text"},
      {{"--Status"}, ScriptAction::REFUSED, 0, false, "--Status"},
      {{"3"}, ScriptAction::REFUSED, 0, false, "3"},
      {{"-y"}, ScriptAction::REFUSED, 0, false, "-y"},
      {{""}, ScriptAction::REFUSED, 0, false, ""},
      {{"--install-text="}, ScriptAction::REFUSED, 0, false, "--install-text="},
  };
  for (const Case& c : cases) {
    const ScriptRequest request = ParseArguments(c.arguments);
    const std::string line = testing::PrintToString(c.arguments);
    EXPECT_EQ(request.action, c.action) << line;
    EXPECT_EQ(request.choice, c.choice) << line;
    EXPECT_EQ(request.yes, c.yes) << line;
    EXPECT_EQ(request.refused, c.refused) << line;
  }
}

}  // namespace
