#pragma once
// File operations whose behaviour differs between Windows and POSIX.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <memory>

namespace platform {

/// Opens `path` for reading in text mode: a CR LF pair arrives as a single
/// LF, as the Windows C runtime delivers it.  The stream is in a failed state
/// when the file cannot be opened.
std::unique_ptr<std::istream> OpenTextInput(const std::filesystem::path& path);

/// Creates `path` and writes `size` bytes to it in one write.  Never replaces
/// or truncates an existing file: returns false when the file cannot be
/// created, for whatever reason.  A failure after the file was created is not
/// reported.  A program image (an ELF executable) is created executable.
bool WriteNewFile(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size);

}  // namespace platform
