#pragma once
// The game's CSV text table: reading a line into fields, and converting the
// Chinese table into the form that is written into the game.
//
// Tables are UTF-8 bytes and are never decoded.  The game's convention:
// fields separated by commas, records ended by LF, a literal quote always
// written as two quotes, and a field enclosed in quotes only when it holds a
// comma.

#include <cstddef>
#include <iosfwd>
#include <string>
#include <vector>

/// Splits one line (without its LF) into its fields.  Never fails: an empty
/// line is one empty field, and a quote left open closes with the line.
std::vector<std::string> ParseCsvLine(const std::string& line);

/// The number of fields ParseCsvLine finds in `line`, without holding them.
std::size_t CountCsvFields(const std::string& line);

/// The record as the conversion writes it, without its line end: fields in
/// the game's convention, joined by commas.  A table in that convention
/// gives back each of its lines from ParseCsvLine and this.
std::string FormatCsvLine(const std::vector<std::string>& fields);

/// Reads the table from `in`, pads the text of every spoken line with spaces
/// and writes the table to `out` in the game's convention.  A CR before an
/// LF stays part of the line, so CR LF input gives CR LF output.  Works
/// record by record and holds no more of a record than its first four
/// fields and the field being read, so that its memory follows the longest
/// field, not the size of the table.
void ConvertTextTable(std::istream& in, std::ostream& out);
