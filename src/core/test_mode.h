#pragma once

#include <filesystem>

/// True when an entry named "orveltest" exists in the game folder `root`
/// (a file counts as well as a folder).  Raises errortype GameFileAccessFailed when the
/// existence test fails for a reason other than absence.  The driver asks
/// once, right after the screen is cleared, and every operation goes by
/// that answer.
bool IsTestMode(const std::filesystem::path& root);
