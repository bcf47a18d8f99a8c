#include "platform/terminal_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace platform {
namespace {

using Words = std::vector<std::string>;

const std::string kProgram = "/games/Velmarra/orvel-installer";
const std::string kFolder = "/games/Velmarra";
constexpr TerminalSize kBanner{123, 40};

TEST(TerminalCommandsTest, EachKnownEmulatorIsGivenTheSizeInItsOwnWords) {
  const std::vector<Words> commands = TerminalCommands(kProgram, kFolder, kBanner, "");
  const std::vector<Words> expected = {
      {"x-terminal-emulator", "-e", kProgram},
      {"konsole", "--workdir", kFolder, "-p", "TerminalColumns=123", "-p", "TerminalRows=40", "-e", kProgram},
      {"gnome-terminal", "--working-directory=" + kFolder, "--geometry=123x40", "--", kProgram},
      {"xterm", "-geometry", "123x40", "-e", kProgram},
  };
  EXPECT_EQ(commands, expected);
}

TEST(TerminalCommandsTest, TheDesktopsChoiceTakesTheOptionsOfTheEmulatorItLeadsTo) {
  const struct {
    const char* desktopChoice;
    Words expected;
  } cases[] = {
      {"xterm", {"x-terminal-emulator", "-geometry", "123x40", "-e", kProgram}},
      {"uxterm", {"x-terminal-emulator", "-geometry", "123x40", "-e", kProgram}},
      {"koi8rxterm", {"x-terminal-emulator", "-geometry", "123x40", "-e", kProgram}},
      {"konsole",
       {"x-terminal-emulator", "--workdir", kFolder, "-p", "TerminalColumns=123", "-p", "TerminalRows=40",
        "-e", kProgram}},
      {"gnome-terminal",
       {"x-terminal-emulator", "--working-directory=" + kFolder, "--geometry=123x40", "--", kProgram}},
      // Wrappers and emulators of unknown options: only what every
      // x-terminal-emulator takes.
      {"gnome-terminal.wrapper", {"x-terminal-emulator", "-e", kProgram}},
      {"xfce4-terminal.wrapper", {"x-terminal-emulator", "-e", kProgram}},
      {"x-terminal-emulator", {"x-terminal-emulator", "-e", kProgram}},
      {"xterm-wrapper", {"x-terminal-emulator", "-e", kProgram}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TerminalCommands(kProgram, kFolder, kBanner, c.desktopChoice).front(), c.expected)
        << c.desktopChoice;
  }
}

TEST(TerminalCommandsTest, TheSizeAndThePathAreTakenAsTheyAre) {
  const std::string program = "/home/player/my games/Velmarra (copy)/orvel-installer";
  const std::vector<Words> commands = TerminalCommands(program, "/home/player/my games", {150, 52}, "xterm");
  EXPECT_EQ(commands[0], (Words{"x-terminal-emulator", "-geometry", "150x52", "-e", program}));
  EXPECT_EQ(commands[1][4], "TerminalColumns=150");
  EXPECT_EQ(commands[1][6], "TerminalRows=52");
  EXPECT_EQ(commands[2][2], "--geometry=150x52");
  for (const Words& command : commands) EXPECT_EQ(command.back(), program) << command.front();
}

TEST(NotificationCommandsTest, EachToolShowsTheSummaryAndTheWholeText) {
  const std::string body = "run:\n  '/games/A & B <1>/orvel-installer'";
  const std::vector<Words> expected = {
      {"notify-send", "--urgency=critical", "Title", "run:\n  '/games/A &amp; B &lt;1&gt;/orvel-installer'"},
      {"kdialog", "--title", "Title", "--passivepopup", body, "60"},
      {"zenity", "--notification", "--text=Title\n" + body},
  };
  EXPECT_EQ(NotificationCommands("Title", body), expected);
}

TEST(ResizeRequestTest, AsksOnlyForTheRoomThatIsMissing) {
  const struct {
    TerminalSize current;
    std::string expected;
  } cases[] = {
      {{80, 24}, "\x1b[8;40;123t"},
      {{120, 40}, "\x1b[8;40;123t"},  // the banner's rows wrap at 120
      {{123, 39}, "\x1b[8;40;123t"},
      {{0, 0}, "\x1b[8;40;123t"},     // a terminal that does not say its size
      {{200, 30}, "\x1b[8;40;200t"},  // never narrower than the player made it
      {{100, 60}, "\x1b[8;60;123t"},  // nor lower
      {{123, 40}, ""},
      {{200, 60}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResizeRequest(c.current, kBanner), c.expected) << c.current.columns << "x" << c.current.rows;
  }
}

}  // namespace
}  // namespace platform
