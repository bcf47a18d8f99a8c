#pragma once

#include <filesystem>
#include <string>

#include "core/game_folder.h"

/// The MD5 of the file at `path` in the installer's text form (32 upper-case
/// hex digits).  Raises errortype GameFileAccessFailed when the file cannot
/// be opened or a read fails: a digest of part of a file must never pass
/// for the file's.
std::string FileDigest(const std::filesystem::path& path);

/// Digests `path` (relative to the game folder) and, when it differs from
/// `expectedDigest`, shows `prompt` and asks Y/N on the game's console.
/// Returns to proceed: true when the file has that digest, false when the
/// user chose to go on without it.  Raises errortype GameFileAccessFailed
/// when the file cannot be read and exittype when the user declines.  Does
/// nothing in test mode, and answers false there.
bool CheckFileIntegrity(const GameFolder& game, const std::filesystem::path& path,
                        const std::string& expectedDigest, const std::wstring& prompt);
