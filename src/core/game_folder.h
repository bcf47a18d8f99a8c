#pragma once
// The game folder that an operation works in, and the seams through which
// it changes files and runs the archiver there.

#include <filesystem>

#include "platform/command.h"
#include "platform/files.h"

/// Made once by the driver for the working folder; a test makes one for a
/// folder of its own, with a disk or an archiver that fails where it wants.
struct GameFolder {
  /// The folder that holds Velmarra_Data and TechnicalManual.  Empty for
  /// the working folder, so that every path stays relative, as the
  /// archiver's command lines and the log show them.
  std::filesystem::path root;
  /// Whether the test folder "orveltest" was there when the run began
  /// (IsTestMode); the one answer that every operation goes by.
  bool testMode = false;
  platform::Disk* disk = nullptr;
  platform::CommandRunner* commands = nullptr;

  /// `relative` inside the game folder.
  std::filesystem::path At(const std::filesystem::path& relative) const { return root / relative; }
};
