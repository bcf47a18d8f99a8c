#include "platform/terminal_commands.h"

#include <algorithm>
#include <string_view>

namespace platform {
namespace {

/// The emulators whose way of being given a size the program knows.
enum class Emulator { XTERM, KONSOLE, GNOME_TERMINAL, OTHER };

// The names under which Debian's x-terminal-emulator may lead to each.  The
// xterm family's others (uxterm, lxterm, koi8rxterm) are scripts that hand
// their options to xterm.  gnome-terminal.wrapper, xfce4-terminal.wrapper
// and the rest take xterm's -e, as Debian asks of every x-terminal-emulator,
// but no size option of one meaning: they are OTHER, and ResizeRequest asks
// them for room from inside.
Emulator EmulatorNamed(std::string_view name) {
  for (std::string_view xterm : {"xterm", "uxterm", "lxterm", "koi8rxterm"})
    if (name == xterm) return Emulator::XTERM;
  if (name == "konsole") return Emulator::KONSOLE;
  if (name == "gnome-terminal") return Emulator::GNOME_TERMINAL;
  return Emulator::OTHER;
}

std::string Geometry(TerminalSize size) {
  return std::to_string(size.columns) + "x" + std::to_string(size.rows);
}

// What comes after the emulator's name.  xterm's -geometry and
// gnome-terminal's --geometry count in characters.  konsole has no size
// option: -p sets the columns and rows of the profile for this window (a
// window size that konsole remembers from an earlier window may still win).
// An emulator that is told to start in the working folder is told so; the
// others inherit it.
std::vector<std::string> Arguments(Emulator emulator, const std::string& program, const std::string& folder,
                                   TerminalSize size) {
  switch (emulator) {
    case Emulator::XTERM:
      return {"-geometry", Geometry(size), "-e", program};
    case Emulator::KONSOLE:
      return {"--workdir", folder,
              "-p",        "TerminalColumns=" + std::to_string(size.columns),
              "-p",        "TerminalRows=" + std::to_string(size.rows),
              "-e",        program};
    case Emulator::GNOME_TERMINAL:
      return {"--working-directory=" + folder, "--geometry=" + Geometry(size), "--", program};
    case Emulator::OTHER:
      break;
  }
  return {"-e", program};
}

std::vector<std::string> Command(const std::string& name, std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), name);
  return arguments;
}

// notify-send's body may hold markup, which the notification servers of the
// usual desktops read: a path with & or < in it must not be taken for markup.
std::string WithoutMarkup(const std::string& text) {
  std::string escaped;
  for (char c : text) {
    if (c == '&')
      escaped += "&amp;";
    else if (c == '<')
      escaped += "&lt;";
    else if (c == '>')
      escaped += "&gt;";
    else
      escaped += c;
  }
  return escaped;
}

}  // namespace

std::vector<std::vector<std::string>> TerminalCommands(const std::string& program, const std::string& folder,
                                                       TerminalSize size, const std::string& desktopChoice) {
  return {
      Command("x-terminal-emulator", Arguments(EmulatorNamed(desktopChoice), program, folder, size)),
      Command("konsole", Arguments(Emulator::KONSOLE, program, folder, size)),
      Command("gnome-terminal", Arguments(Emulator::GNOME_TERMINAL, program, folder, size)),
      Command("xterm", Arguments(Emulator::XTERM, program, folder, size)),
  };
}

std::vector<std::vector<std::string>> NotificationCommands(const std::string& summary,
                                                           const std::string& body) {
  // A critical notification stays until the player closes it, where the
  // desktop keeps others only for seconds.  kdialog's popup stays for the
  // seconds given; zenity shows its text as it is written.
  return {
      {"notify-send", "--urgency=critical", summary, WithoutMarkup(body)},
      {"kdialog", "--title", summary, "--passivepopup", body, "60"},
      {"zenity", "--notification", "--text=" + summary + "\n" + body},
  };
}

std::string ResizeRequest(TerminalSize current, TerminalSize wanted) {
  if (current.columns >= wanted.columns && current.rows >= wanted.rows) return "";
  const int rows = std::max(current.rows, wanted.rows);
  const int columns = std::max(current.columns, wanted.columns);
  return "\x1b[8;" + std::to_string(rows) + ";" + std::to_string(columns) + "t";
}

}  // namespace platform
