#pragma once

#include <filesystem>
#include <string>

#include "core/game_folder.h"

/// Digests `path` (relative to the game folder) and, when it differs from
/// `expectedDigest`, shows `prompt` and asks Y/N on the game's console.
/// Returns to proceed; raises errortype GameFileAccessFailed when the file
/// cannot be read and exittype when the user declines.  Does nothing in
/// test mode.
void CheckFileIntegrity(const GameFolder& game, const std::filesystem::path& path,
                        const std::string& expectedDigest, const std::wstring& prompt);
