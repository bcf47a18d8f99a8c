#pragma once
// Finds the game's text table inside the Unity data file by the two object
// names that stand around it.

#include <cstddef>
#include <cstdint>
#include <istream>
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

/// Searches `stream` from its current position for the first name, and
/// returns the offset of the table's first byte from the first byte of the
/// file.  Leaves the stream just behind the name, for LocateSegmentLength.
/// Raises errortype TextSegmentNotFound when the name is missing; read
/// failures of the stream pass up as the stream's own exception.
std::int64_t LocateSegmentStart(std::istream& stream);

/// Searches on from where LocateSegmentStart left `stream`, for the second
/// name, and returns how many bytes from the start a table may occupy;
/// negative when the two names lie close together.  Leaves the stream just
/// behind the name.  Raises as LocateSegmentStart.
std::int64_t LocateSegmentLength(std::istream& stream);

/// How the console shows an offset or a length: lower-case hexadecimal
/// without leading zeros, a negative number as its 64-bit two's complement.
std::wstring SegmentNumberText(std::int64_t value);

/// Offset of the first occurrence of `pattern` (at least one byte) counted
/// from the stream's position at the call.  On return the stream stands just
/// behind the match, as if it had been read byte by byte up to there: it is
/// read ahead in blocks and set back, so it must allow seeking.  Reaching
/// the end of the stream without a match raises errortype
/// TextSegmentNotFound.
std::int64_t FindInStream(std::istream& stream, const std::string& pattern);

/// True when `text` holds the second name that LocateSegmentLength looks for.
/// No such text may be written between the two names: a later search for
/// the second one would stop inside it and find a smaller area, or none.
/// The first name in it does no harm: the search takes the first one in the
/// file, which stands before the text.
bool HoldsSegmentKey(const std::string& text);
