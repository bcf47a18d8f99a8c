#pragma once
// Checks of the pack's resources other than the text tables, as far as their
// shape can be judged before the installer carries them, and the list of
// every resource file that the checker looks at in a resource folder.

#include <string>
#include <vector>

#include "core/resource_problem.h"

/// The banner art: rows 1 to 55 of 120 printable ASCII characters ending
/// in CR LF, then a row of 151 without a line end.  The screen prints its
/// blocks by byte offsets, so any other shape shows as garbage.
std::vector<ResourceProblem> CheckBanner(const std::string& bytes);

/// The translated manual files: a ZIP archive whose entries all lie under
/// book/, the folder the installer adds to the manual's package.
std::vector<ResourceProblem> CheckBookArchive(const std::string& bytes);

/// The background music: the player's own reader loads it and reads it
/// through to its end without a read error.
std::vector<ResourceProblem> CheckSong(const std::string& bytes);

/// One file of a resource folder and its check.
struct PackFile {
  const char* name;
  std::vector<ResourceProblem> (*check)(const std::string& bytes);
};

/// Every resource file the checker knows, in the order it checks them.
const std::vector<PackFile>& PackFiles();
