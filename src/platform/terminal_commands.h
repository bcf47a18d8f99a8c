#pragma once
// The command lines with which the native program asks the desktop for a
// terminal window of its own, or for a notification where no terminal can be
// had, and the control sequence that asks a terminal for room.  Only words
// here: launch_posix.cpp starts them and console_posix.cpp writes the
// sequence.

#include <string>
#include <vector>

#include "platform/console.h"

namespace platform {

/// The terminal emulators in the order they are tried, each as the command
/// line that opens a window of `size` running `program` in `folder`.  The
/// desktop's own choice (x-terminal-emulator) comes first and is given the
/// options of the emulator it stands for: `desktopChoice` is the file name
/// that it leads to through its links, empty when it is not there.
std::vector<std::vector<std::string>> TerminalCommands(const std::string& program, const std::string& folder,
                                                       TerminalSize size, const std::string& desktopChoice);

/// The desktop's notification tools in the order they are tried, each as the
/// command line that shows `summary` above `body`.
std::vector<std::vector<std::string>> NotificationCommands(const std::string& summary,
                                                           const std::string& body);

/// The xterm control sequence that asks a terminal of `current` size for a
/// window of at least `wanted` (never smaller than it is, in either
/// direction); empty when the terminal has that room already.  A size of 0
/// (a terminal that does not say) counts as too small.
std::string ResizeRequest(TerminalSize current, TerminalSize wanted);

}  // namespace platform
