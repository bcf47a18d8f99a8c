#pragma once
// Finds the game's text table inside the Unity data file by the two object
// names that stand around it.

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string>

/// The search reads the stream in blocks of this many bytes: large enough
/// that a read call costs little next to the scan, small enough that the
/// bytes just read are still in the processor's cache when they are
/// scanned.  Named here so that the tests can put matches across block
/// boundaries.
constexpr std::size_t kLocatorBlockSize = 1024 * 1024;

/// The two object names that stand around the text table, in the order the
/// search meets them.
inline constexpr const char* kSegmentKeys[] = {"English", "French"};

/// Where the text table lies and how many bytes a new one may occupy there.
struct TextSegment {
  /// Bytes from `start` that a table may occupy; negative when the two names
  /// lie close together.
  std::int64_t length;
  /// Offset of the table's first byte from the first byte of the file.
  std::int64_t start;
};

/// Searches `stream` from its current position for "English" and then for
/// "French" behind it, printing a notice and the two numbers it derives.
/// Leaves the stream just behind the matched "French".  Raises errortype
/// code 9 when either name is missing; read failures of the stream pass up
/// as the stream's own exception.
TextSegment LocateTextSegment(std::iostream& stream);

/// Offset of the first occurrence of `pattern` (at least one byte) counted
/// from the stream's position at the call.  On return the stream stands just
/// behind the match, as if it had been read byte by byte up to there: it is
/// read ahead in blocks and set back, so it must allow seeking.  Reaching
/// the end of the stream without a match raises errortype code 9.
std::int64_t FindInStream(std::istream& stream, const std::string& pattern);

/// True when `text` holds the second name that LocateTextSegment looks for.
/// No such text may be written between the two names: a later search for
/// the second one would stop inside it and find a smaller area, or none.
/// The first name in it does no harm: the search takes the first one in the
/// file, which stands before the text.
bool HoldsSegmentKey(const std::string& text);
